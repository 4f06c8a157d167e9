// Opens the demo in headless Chromium, fills and posts the form, switches the
// language and checks what the page shows.  node demo_browser.mjs <port>
import { launch, expect, finish } from './chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  // Until the application has loaded, the server answers with a page that reloads itself.
  for (let i = 0; i < 50; i++) {
    await page.goto(`${base}/demo`);
    if (!(await page.content()).includes('Wait please')) break;
    await page.waitForTimeout(200);
  }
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

  await submitBy(() => page.click('input[name="EN"]'));
  expect((await page.textContent('body')).includes('Colour'), 'English again');
} finally {
  await browser.close();
}
finish('browser test passed');
