// Posts of the order form as a browser sends them, each read against the page it came from:
// Enter on the page that warned of changes not saved, a double-click on Save whose first answer
// the browser drops (behind a network that answers late), and a Save after a logout in another tab.
//   node judged_posts_browser.mjs <port>   (prints "done" on success)
import { expect, finish, slowProxy } from '../../e2e/browser/chromium.mjs';
import { openBackoffice } from './backoffice_page.mjs';


const proxy = await slowProxy(Number(process.argv[2]), 250);
const a = await openBackoffice(proxy.address().port);
const open = async (w, no) => {
  await w.fill('soFormNo', no);
  await w.click('bSoFormOpen');
  expect((await w.page.textContent('span.key')) === no, `${no} opened`);
};
const enterIn = (w, name) => w.submitBy(() => w.page.press(`input[name="${name}"]`, 'Enter'));
const pageText = (w) => w.page.textContent('body');
try {
  await a.fill('loginName', 'admin');
  await a.fill('password', 'Secret');
  await a.click('bLogin');
  await a.click('bToSoForm');

  // The warning's page: Enter in the number box again opens the order typed, and saves nothing.
  await open(a, 'SO1002');
  await a.fill('soForm.h11', 'DROP-ME-2');
  await a.fill('soFormNo', 'SO1001');
  await enterIn(a, 'soFormNo');
  expect((await a.message()).includes('SO1002 holds changes that were not saved'), `warned: ${await a.message()}`);
  expect(await a.value('soFormNo') === 'SO1001', `the box holds what Open opens: ${await a.value('soFormNo')}`);
  await enterIn(a, 'soFormNo');
  expect((await a.page.textContent('span.key')) === 'SO1001', 'Enter again opened SO1001');
  await open(a, 'SO1002');
  expect(await a.value('soForm.h11') !== 'DROP-ME-2', 'SO1002 kept what it held');

  // A double-click on a Save that is refused: the page shows the refusal and what was typed.
  await open(a, 'SO1003');
  await a.fill('soForm.h11', 'DBL-1');
  await a.fill('soForm.h21', 'abc');
  await a.page.dblclick('input[name="bSalesOrdersSave"]');
  await a.page.waitForTimeout(1500);
  await a.page.waitForLoadState('load');
  expect((await a.page.$('span.refusal')) !== null, `the refusal is shown: ${await a.message()}`);
  expect(await a.value('soForm.h21') === 'abc', `the typed date is kept: ${await a.value('soForm.h21')}`);
  expect(await a.value('soForm.h11') === 'DBL-1', `the typed reference is kept: ${await a.value('soForm.h11')}`);
  expect(!(await pageText(a)).includes('sent already'), 'no word that the page was sent already');

  // Another tab logs out (naming the changes once); this tab's Save says that it was not saved, and
  // the same user's next login shows what was typed, not saved.
  await a.fill('soForm.h21', '');
  await a.fill('soForm.h11', 'AFTER-OUT');
  const b = await a.tab();
  await b.click('bLogout');
  if (await b.page.$('input[name="bLogout"]')) await b.click('bLogout');
  await a.click('bSalesOrdersSave');
  expect((await pageText(a)).includes('You had logged out, so what you sent last was not saved.'),
         'the login page says that the Save was not done');
  await a.fill('loginName', 'admin');
  await a.fill('password', 'Secret');
  await a.click('bLogin');
  expect((await a.page.textContent('span.key')) === 'SO1003', 'back on SO1003');
  expect(await a.value('soForm.h11') === 'AFTER-OUT', `what was typed is back: ${await a.value('soForm.h11')}`);
  finish('done');
} finally {
  await a.browser.close();
  proxy.close();
}
