// The order form's refusals in headless Chromium: the admin logs in and opens
// SO1001 by clicks, saves an unknown item with a quantity that is no number
// (both refused beside their boxes, nothing saved), corrects and saves them;
// a second tab opens SO1002, and the first tab's save, out of date, writes
// nothing; then a new order whose wrong customer adds no line, the right one does.
// No dialog may open on the way.
//   node order_refusals_browser.mjs <port>   (prints the new order's number on success)
import { expect, finish } from '../../e2e/browser/chromium.mjs';
import { openBackoffice } from './backoffice_page.mjs';

const { browser, page, tab, click, fill, value, message } = await openBackoffice(process.argv[2]);
let order = '';
try {
  const refusal = async (name) => {
    const why = await page.$(`[id="${name}.why"]`);
    return why ? await why.textContent() : '';
  };

  await fill('loginName', 'admin');
  await fill('password', 'Secret');
  await click('bLogin');
  await click('bToSoForm');
  await fill('soFormNo', 'SO1001');
  await click('bSoFormOpen');
  expect(await value('soForm.l1.f6') === '1000', 'SO1001 opened');

  await fill('soForm.l1.f6', 'NOSUCH');
  await fill('soForm.l1.f15', '1,5');
  await click('bSalesOrdersSave');
  expect(await refusal('soForm.l1.f6') === 'No.: There is no item NOSUCH.', `the item refused: ${await refusal('soForm.l1.f6')}`);
  expect(await refusal('soForm.l1.f15') ===
         "Quantity: '1,5' is not a number: write it like 1,234.5, a comma only between groups of three digits, no exponent.",
         `the quantity refused: ${await refusal('soForm.l1.f15')}`);
  expect(await message() !== 'Saved.', 'not saved');
  expect(await value('soForm.l1.f6') === 'NOSUCH' && await value('soForm.l1.f15') === '1,5', 'what was typed stays');

  await fill('soForm.l1.f6', '1001');
  await fill('soForm.l1.f15', '7');
  await fill('soForm.h11', '<script>alert(1)</script>');
  await click('bSalesOrdersSave');
  expect(await message() === 'Saved.', `saved: ${await message()}`);
  await fill('soFormNo', 'SO1002');
  await click('bSoFormOpen');
  await fill('soFormNo', 'SO1001');
  await click('bSoFormOpen');
  expect(await value('soForm.l1.f6') === '1001' && await value('soForm.l1.f15') === '7', 'reopened as typed');
  expect(await value('soForm.h11') === '<script>alert(1)</script>', 'the reference shown as typed');

  // Another tab opens SO1002; this one still shows SO1001, and its save is refused in words.
  const other = await tab();
  await other.fill('soFormNo', 'SO1002');
  await other.click('bSoFormOpen');
  await fill('soForm.h11', 'STALE-TAB');
  await click('bSalesOrdersSave');
  expect((await message()).includes('another order was opened in this session'), `the stale tab told: ${await message()}`);
  expect(await value('soForm.h11') === 'STALE-TAB', 'what was typed is kept, not saved');
  await other.page.close();
  await fill('soFormNo', 'SO1001');
  await click('bSoFormOpen');
  expect((await message()).startsWith('SO1001 holds changes that were not saved'), `leaving named: ${await message()}`);
  await click('bSoFormOpen');

  // On a phone the form keeps to the screen: its lines scroll within it.
  await page.setViewportSize({ width: 390, height: 844 });
  const fit = await page.evaluate(() => {
    const form = document.querySelector('div.orderform');
    return { right: form.getBoundingClientRect().right, wide: form.scrollWidth, room: form.clientWidth };
  });
  expect(fit.right <= 390 && fit.wide <= fit.room, `the form fits 390 pixels: ${JSON.stringify(fit)}`);
  await page.setViewportSize({ width: 1280, height: 800 });

  await click('bSalesOrdersNew');
  const made = /New document (SO[0-9]+)\./.exec(await message());
  expect(made !== null, `a new order: ${await message()}`);
  order = made ? made[1] : '';
  await fill('soForm.h2', 'C99999');
  await fill('soForm.h11', 'BROWSER-REF');
  await click('bSalesOrdersNewLine');
  expect((await refusal('soForm.h2')).includes('There is no customer C99999.'), `the customer refused: ${await refusal('soForm.h2')}`);
  expect((await page.$('input[name="soForm.l1.f6"]')) === null, 'no line added');
  expect(await value('soForm.h11') === 'BROWSER-REF', 'the reference kept');
  await fill('soForm.h2', 'C10000');
  await click('bSalesOrdersNewLine');
  expect(await refusal('soForm.h2') === '', 'the right customer taken');
  await page.selectOption('select[name="soForm.l1.f5"]', { label: 'Item' });
  await fill('soForm.l1.f6', '1000');
  await fill('soForm.l1.f15', '2');
  await click('bSalesOrdersSave');
  expect(await message() === 'Saved.', `the new order saved: ${await message()}`);
  await click('bLogout');
} finally {
  await browser.close();
}
finish(order);
