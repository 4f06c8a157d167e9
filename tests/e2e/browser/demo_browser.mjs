// Opens the demo in headless Chromium, fills and posts the form, switches the
// language, presses Enter in a box and checks what the page shows; then the start
// page and the demo on a phone.  node demo_browser.mjs <port>
import { launch, expect, finish, pastLoading } from './chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(`${base}/demo`);
  await pastLoading(page);
  expect((await page.title()) === 'Quellon Demo', 'the title of the first page');

  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  await submitBy(() => page.click('a:has-text("Form")'));
  expect(await page.isVisible('input[name="name"]'), 'the form page after the link');

  await page.fill('input[name="name"]', 'Ann "<b>"');
  await page.fill('textarea[name="note"]', 'A note </textarea> here');
  await page.selectOption('select[name="colour"]', 'blue');
  await submitBy(() => page.click('input[name="l"]'));  // the radio image posts the form

  expect((await page.inputValue('input[name="name"]')) === 'Ann "<b>"', 'the posted name comes back as typed');
  expect((await page.inputValue('textarea[name="note"]')) === 'A note </textarea> here', 'the note comes back as typed');
  expect((await page.inputValue('select[name="colour"]')) === 'blue', 'the chosen colour stays chosen');
  expect((await page.getAttribute('input[name="l"]', 'src')).includes('radio-on'), 'the clicked size is selected');
  expect((await page.$$('b')).length === 0, 'no markup from the post');

  await submitBy(() => page.click('input[name="agree"]'));  // the image check box posts too
  expect((await page.getAttribute('input[name="agree"]', 'src')).includes('box-on'), 'the image check box is checked');

  await submitBy(() => page.click('input[name="CS"]'));
  const czech = await page.textContent('body');
  expect(czech.includes('Formulář') && czech.includes('Jméno'), 'the Czech texts after the language switch');
  expect((await page.inputValue('input[name="send"]')) === 'Odeslat', 'the button caption in Czech');
  expect((await page.inputValue('input[name="name"]')) === 'Ann "<b>"', 'the value kept across the switch');

  // Enter in a box posts the form as its hidden default button does, never through the first flag.
  await page.fill('input[name="name"]', 'Eva');
  await submitBy(() => page.press('input[name="name"]', 'Enter'));
  expect((await page.textContent('body')).includes('Formulář'), 'Czech after Enter in a box');
  expect((await page.inputValue('input[name="name"]')) === 'Eva', 'the value posted by Enter');

  await submitBy(() => page.click('input[name="EN"]'));
  expect((await page.textContent('body')).includes('Colour'), 'English again');

  // On a phone the start page and the demo are laid out for its width, not for 980 pixels.
  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  for (const path of ['/', '/demo']) {
    await phone.goto(`${base}${path}`);
    const widths = await phone.evaluate(() => [document.documentElement.clientWidth, document.documentElement.scrollWidth]);
    expect(widths[0] === 390 && widths[1] <= 390, `${path} on a 390 px phone is laid out ${widths[0]} px wide, ${widths[1]} px scrolling`);
  }
} finally {
  await browser.close();
}
finish('browser test passed');
