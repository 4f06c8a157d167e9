// The order form in headless Chromium: the admin logs in, makes a sales order,
// validates its header and a line field by field, saves and posts it.
//   node order_form_browser.mjs <port>   (prints the order number on success)
import { expect, finish } from '../../e2e/browser/chromium.mjs';
import { openBackoffice } from './backoffice_page.mjs';

const { browser, page, submitBy, message } = await openBackoffice(process.argv[2]);
let order = '';
try {
  const change = async (name, value) => {
    await page.fill(`input[name="${name}"]`, value);
    await submitBy(() => page.evaluate(() => document.getElementById('qlform').submit()));
  };

  await page.fill('input[name="loginName"]', 'admin');
  await page.fill('input[name="password"]', 'wrong');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await page.$('input[name="bToSoForm"]')) === null, 'no form after a wrong password');
  await page.fill('input[name="loginName"]', 'admin');
  await page.fill('input[name="password"]', 'Secret');
  await submitBy(() => page.click('input[name="bLogin"]'));
  await submitBy(() => page.click('input[name="bToSoForm"]'));
  await submitBy(() => page.click('input[name="bSalesOrdersNew"]'));
  const made = /New document (SO[0-9]+)\./.exec(await message());
  expect(made !== null, `a new order: ${await message()}`);
  order = made ? made[1] : '';

  await change('soForm.h2', 'C10000');
  expect(await page.inputValue('input[name="soForm.h2"]') === 'C10000', 'the customer validated');
  await change('soForm.h11', 'BROWSER');
  await change('soForm.h79', 'Cannon Group');
  await submitBy(() => page.click('input[name="bSalesOrdersNewLine"]'));
  await change('soForm.l1.f6', '1000');
  expect(await page.inputValue('input[name="soForm.l1.f11"]') === 'Bicycle',
         `the item filled the description: ${await message()} ${await page.inputValue('input[name="soForm.l1.f6"]')}`);
  // The line's type reads as its name, chosen from the names of the ERP's types.
  const type = await page.$eval('select[name="soForm.l1.f5"]', (s) => [s.options[s.selectedIndex].text, [...s.options].map((o) => o.text)]);
  expect(type[0] === 'Item' && JSON.stringify(type[1]) === '["","G/L Account","Item","Resource","Fixed Asset"]',
         `the line's type: ${JSON.stringify(type)}`);
  await change('soForm.l1.f15', '2');
  expect(await message() === '', `no question after the quantity: ${await message()}`);
  await submitBy(() => page.click('input[name="bSalesOrdersSave"]'));
  expect(await message() === 'Saved.', `saved: ${await message()}`);
  await submitBy(() => page.click('input[name="bSalesOrdersPost"]'));
  expect(await message() === 'Marked for posting.', `posted: ${await message()}`);
  await submitBy(() => page.click('input[name="bLogout"]'));
} finally {
  await browser.close();
}
finish(order);
