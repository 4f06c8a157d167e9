// The order form as users meet it in headless Chromium: a language button pressed
// with a reference and a date typed, two tabs of one browser on two orders and on
// one order, two browsers on one order (a page acts only on the order as it showed
// it: typed or not, its Save and its Post do nothing on an order the other saved
// since), a tab whose session another tab moved to another page, and another order
// opened over changes not saved.
//   node two_windows_browser.mjs <port>   (prints "done" on success)
import { expect, finish } from '../../e2e/browser/chromium.mjs';
import { openBackoffice } from './backoffice_page.mjs';

const login = async (w) => {
  await w.fill('loginName', 'admin');
  await w.fill('password', 'Secret');
  await w.click('bLogin');
  await w.click('bToSoForm');
};
const open = async (w, no) => {
  await w.fill('soFormNo', no);
  await w.click('bSoFormOpen');
  expect((await w.page.textContent('span.key')) === no, `${no} opened`);
};
const flag = (w, code) => w.submitBy(() => w.page.click(`input[name="${code}"]`));

const a = await openBackoffice(process.argv[2]);
const other = await openBackoffice(process.argv[2]);
try {
  await login(a);
  // A reference and a date typed, CZ pressed: the English page's date is read as English, and the
  // Czech page shows the same day, and saves it.
  await open(a, 'SO1004');
  expect(await a.value('soForm.h21') === '03/01/2024', `an English date: ${await a.value('soForm.h21')}`);
  await a.fill('soForm.h11', 'LANG-1');
  await a.fill('soForm.h21', '03/02/2024');
  await flag(a, 'CZ');
  expect(await a.value('soForm.h21') === '2.3.2024', `the same day in Czech: ${await a.value('soForm.h21')}`);
  expect(await a.value('soForm.h11') === 'LANG-1', 'the reference kept');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Uloženo.', `saved in Czech: ${await a.message()}`);
  await flag(a, 'EN');

  // Two tabs: A's page of SO1003 refused after B opened SO1001, and saved as SO1003 after.
  const b = await a.tab();
  await open(a, 'SO1003');
  await a.fill('soForm.h11', 'TAB-A');
  await b.click('bToSoForm');
  await open(b, 'SO1001');
  await a.click('bSalesOrdersSave');
  expect((await a.message()).includes('another order was opened in this session'), `tab A told: ${await a.message()}`);
  expect((await a.page.textContent('span.key')) === 'SO1003', 'tab A still shows SO1003');
  expect(await a.value('soForm.h11') === 'TAB-A', 'what tab A typed is kept');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `tab A saved: ${await a.message()}`);
  // A third tab moves the session on to the items: tab A's next Save still saves its order, and tab A shows it.
  const c = await a.tab();
  await c.click('bToInventory');
  await a.fill('soForm.h11', 'TAB-A2');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `tab A saved after tab B moved on: ${await a.message()}`);
  expect((await a.page.textContent('span.key')) === 'SO1003', 'tab A still shows SO1003');

  // Two tabs on SO1005: B, drawn before A's save, is refused with both values, then saves; A's date,
  // typed on a page drawn before B's save, is refused beside B's reference, and saved from the page after.
  await open(a, 'SO1005');
  await open(b, 'SO1005');
  await a.fill('soForm.h11', 'A-1');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `tab A saved A-1: ${await a.message()}`);
  await b.fill('soForm.h11', 'B-1');
  await b.click('bSalesOrdersSave');
  expect((await b.message()).includes('This order was changed on another page or by another user'), `tab B told: ${await b.message()}`);
  expect(await b.value('soForm.h11') === 'A-1', `tab B shows A-1: ${await b.value('soForm.h11')}`);
  expect((await b.page.textContent('span[id="soForm.h11.yours"]')).includes('B-1'), 'tab B\'s value beside');
  await b.fill('soForm.h11', 'B-2');
  await b.click('bSalesOrdersSave');
  expect(await b.message() === 'Saved.', `tab B saved B-2: ${await b.message()}`);
  const changed = 'This order was changed on another page or by another user';
  await a.fill('soForm.h21', '05/06/2024');
  await a.click('bSalesOrdersSave');
  expect((await a.message()).includes(changed), `tab A's stale date told: ${await a.message()}`);
  expect(await a.value('soForm.h11') === 'B-2', `tab A shows B-2: ${await a.value('soForm.h11')}`);
  await a.fill('soForm.h21', '05/06/2024');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `tab A saved its date: ${await a.message()}`);

  // Two browsers on SO1006: the other window's date, typed on a page drawn before the clerk saved his
  // reference, is refused, and saved from the page that shows the reference.
  await login(other);
  await open(other, 'SO1006');
  await open(a, 'SO1006');
  await a.fill('soForm.h11', 'CLERK-1');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `the clerk saved: ${await a.message()}`);
  await other.fill('soForm.h21', '04/02/2024');
  await other.click('bSalesOrdersSave');
  expect((await other.message()).includes(changed), `the stale date told: ${await other.message()}`);
  expect(await other.value('soForm.h11') === 'CLERK-1', 'the other window shows the clerk\'s reference');
  await other.fill('soForm.h21', '04/02/2024');
  await other.click('bSalesOrdersSave');
  expect(await other.message() === 'Saved.', `the date saved: ${await other.message()}`);

  // The clerk sets the first line's quantity to 40; the other window, still showing the quantity it
  // read, presses Post with nothing typed: nothing is marked, and it shows 40. Posted from there, the
  // order is marked once; a Post of it marked writes nothing.
  await open(a, 'SO1006');
  await a.fill('soForm.l1.f15', '40');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `the clerk saved 40: ${await a.message()}`);
  await other.click('bSalesOrdersPost');
  expect((await other.message()).includes(changed), `the stale Post told: ${await other.message()}`);
  expect(await other.value('soForm.l1.f15') === '40', `the other window shows 40: ${await other.value('soForm.l1.f15')}`);
  await other.click('bSalesOrdersPost');
  expect(await other.message() === 'Marked for posting.', `posted: ${await other.message()}`);
  await other.click('bSalesOrdersPost');
  expect(await other.message() === 'SO1006 is marked for posting already: nothing was written.', `posted again: ${await other.message()}`);

  // A change not saved, then Enter in the number box with another order: named, and kept.
  await a.fill('soForm.h11', 'UNSAVED');
  await a.fill('soFormNo', 'SO1001');
  await a.submitBy(() => a.page.press('input[name="soFormNo"]', 'Enter'));
  expect((await a.message()).startsWith('SO1006 holds changes that were not saved'), `named: ${await a.message()}`);
  expect(await a.value('soForm.h11') === 'UNSAVED', 'the change is still in its box');
} finally {
  await a.browser.close();
  await other.browser.close();
}
finish('done');
