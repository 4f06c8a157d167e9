// Walks the back office in headless Chromium by clicks, from the start page to
// the logout.  node backoffice_browser.mjs <port>
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  const rows = async () => page.$$eval('tr.data td:first-child', (cells) => cells.map((c) => c.textContent));

  await page.goto(`${base}/`);
  await submitBy(() => page.click('a:has-text("Back office")'));
  // Until the application has loaded, the server answers with a page that reloads itself.
  for (let i = 0; i < 100 && (await page.content()).includes('Wait please'); i++) await page.waitForTimeout(200);
  expect(await page.isVisible('input[name="loginName"]'), 'the login page first');

  await page.fill('input[name="loginName"]', 'jdoe');
  await page.fill('input[name="password"]', 'wrong');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await page.textContent('body')).includes('The user name or the password is not valid.'), 'the refusal');
  expect((await rows()).length === 0, 'no rows after the refusal');

  await page.fill('input[name="loginName"]', 'jdoe');
  await page.fill('input[name="password"]', 'Secret');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await page.textContent('.who')).includes('John Doe'), 'the user\'s name after the login');
  expect(JSON.stringify(await rows()) === '["1000","1001","1002"]', 'the first page of items');
  await submitBy(() => page.click('input[name="NEXTitemsNav.nav"]'));
  expect(JSON.stringify(await rows()) === '["1003","1100","1101"]', 'the next page of items');

  await submitBy(() => page.click('input[name="bToItem"]'));
  await page.fill('input[name="itemNo"]', '1000');
  await submitBy(() => page.click('input[name="bItemShow"]'));
  const stock = await page.$$eval('table.detail tr', (trs) => trs.map((tr) => tr.textContent.trim()));
  expect(stock.some((r) => /^BLUE7(\.0+)?$/.test(r)) && stock.includes('RED'), `item 1000's stock: ${JSON.stringify(stock)}`);

  await submitBy(() => page.click('input[name="bToResources"]'));
  expect(JSON.stringify(await rows()) === '["R0010","R0020"]', 'the resources');
  expect((await page.$('input[name="bResourceLedgerEntries"]')) === null, 'no ledger button for jdoe');

  await submitBy(() => page.click('input[name="bLogout"]'));
  expect(await page.isVisible('input[name="loginName"]'), 'the login page after the logout');
  expect(!(await page.textContent('body')).includes('John Doe'), 'no user name after the logout');
} finally {
  await browser.close();
}
finish('back-office browser walk passed');
