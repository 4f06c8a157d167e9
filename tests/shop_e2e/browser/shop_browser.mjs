// Walks the e-shop in headless Chromium by clicks, from the start page: a
// refused login, bob's login, a search, two items into the basket (by a row's button and by number), the order,
// its lines in the history, the logout.  node shop_browser.mjs <port>
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  const rows = async () => page.$$eval('tr.data td:first-child', (cells) => cells.map((c) => c.textContent));
  const body = async () => page.textContent('body');

  await page.goto(`${base}/`);
  await submitBy(() => page.click('a:has-text("E-shop")'));
  for (let i = 0; i < 100 && (await page.content()).includes('Wait please'); i++) await page.waitForTimeout(200);
  const firstPage = '["1000","1001","1003","1100","1101","1102","1103","1104","1105","1106"]';
  expect(JSON.stringify(await rows()) === firstPage, `the anonymous catalogue: ${JSON.stringify(await rows())}`);
  expect((await page.$('button[name="addRow"]')) === null, 'no add buttons for the anonymous visitor');
  expect((await page.$('input[name="bToBasket"]')) === null, 'no basket for the anonymous visitor');

  await page.fill('input[name="loginName"]', 'bob');
  await page.fill('input[name="password"]', 'wrong');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await body()).includes('The user name or the password is not valid.'), 'the refusal');

  await page.fill('input[name="loginName"]', 'bob');
  await page.fill('input[name="password"]', 'Secret');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await page.textContent('.who')).includes('Bob Teal'), 'the user\'s name after the login');

  await page.fill('input[name="searchText"]', 'bicycle');
  await submitBy(() => page.click('input[name="bSearch"]'));
  expect(JSON.stringify(await rows()) === '["1000","1001"]', `the bicycles: ${JSON.stringify(await rows())}`);

  // One item by its row's quantity and button, one by its number.
  await page.fill('input[name="qty.1000"]', '1');
  await submitBy(() => page.click('button[name="addRow"][value="1000"]'));
  expect((await body()).includes('The item is in the basket.'), 'item 1000 in the basket');
  await page.fill('input[name="addItem"]', '1003');
  await page.fill('input[name="addQty"]', '2');
  await submitBy(() => page.click('input[name="bAdd"]'));
  expect((await body()).includes('The item is in the basket.'), 'item 1003 in the basket');
  await submitBy(() => page.click('input[name="bToBasket"]'));
  expect(JSON.stringify(await rows()) === '["1000","1003"]', `the basket: ${JSON.stringify(await rows())}`);
  await submitBy(() => page.click('input[name="bOrder"]'));
  const text = await body();
  const number = (text.match(/your order has the number\s*([A-Z0-9()-]+)/) || [])[1];
  expect(number === 'WO1001', `the order's number: ${number}`);

  await submitBy(() => page.click('input[name="bToOrders"]'));
  expect((await rows()).includes(number), 'the order in the history');
  await page.fill('input[name="orderNo"]', number || '');
  await submitBy(() => page.click('input[name="bOrderLines"]'));
  const all = await rows();
  expect(all.includes('10,000') && all.includes('20,000'), `the order's lines: ${JSON.stringify(all)}`);

  await submitBy(() => page.click('input[name="bLogout"]'));
  expect(!(await body()).includes('Bob Teal'), 'no user name after the logout');
  expect((await page.$('input[name="bToOrders"]')) === null, 'no history after the logout');
} finally {
  await browser.close();
}
finish('shop browser walk passed');
