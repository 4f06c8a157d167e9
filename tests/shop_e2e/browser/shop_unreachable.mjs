// The e-shop in headless Chromium while its ERP server cannot be reached: the
// page says so in the language chosen and shows nothing that needs the ERP (no
// login boxes, no catalogue, no prices, no basket count), on a desktop and on a phone.
// node shop_unreachable.mjs <port>
import { launch, expect, finish, pastLoading } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  const shown = async (selector) => (await page.$(selector)) !== null && (await page.isVisible(selector));
  const offersNothing = async (when) => {
    const text = await page.innerText('body');
    for (const pretends of ['Prices in', 'Ceny v', '0 / 0', 'Please log in', 'Přihlaste se'])
      expect(!text.includes(pretends), `${when}: "${pretends}" shown`);
    for (const box of ['input[name="loginName"]', 'input[name="password"]', 'input[name="bLogin"]',
                       'input[name="bToCatalog"]', 'tr.data'])
      expect(!(await shown(box)), `${when}: ${box} shown`);
    return text;
  };

  await page.goto(`http://127.0.0.1:${port}/`);
  await submitBy(() => page.click('a:has-text("E-shop")'));
  await pastLoading(page);
  const english = await offersNothing('opened');
  expect(english.includes('The shop cannot reach its ERP server now. Please try again later.'), `the sentence: ${english}`);

  await submitBy(() => page.click('input[name="CZ"]'));
  const czech = await offersNothing('in Czech');
  expect(czech.includes('Obchod se nyní nemůže spojit se serverem ERP.'), `the Czech sentence: ${czech}`);

  await page.setViewportSize({ width: 390, height: 844 });
  await submitBy(() => page.click('input[name="EN"]'));
  await offersNothing('on a phone');
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  expect(sideways <= 0, `the phone scrolls sideways by ${sideways} px`);
} finally {
  await browser.close();
}
finish('the shop without its ERP offers nothing that needs it');
