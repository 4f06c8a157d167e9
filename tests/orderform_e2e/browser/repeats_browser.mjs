// A post the browser sends again, and the posts of two tabs after their session ended, as Chromium
// sends them: a Save of SO1006 brought back by Back and reload over SO1002 names SO1006 and saves
// nothing of SO1002; after the session ended, each tab's post says so on the login page.
//   node repeats_browser.mjs <port>   (prints "done" on success)
import { expect, finish } from '../../e2e/browser/chromium.mjs';
import { openBackoffice } from './backoffice_page.mjs';

const a = await openBackoffice(Number(process.argv[2]));
const open = async (w, no) => {
  await w.fill('soFormNo', no);
  await w.click('bSoFormOpen');
  expect((await w.page.textContent('span.key')) === no, `${no} opened`);
};
try {
  await a.fill('loginName', 'admin');
  await a.fill('password', 'Secret');
  await a.click('bLogin');
  await a.click('bToSoForm');
  await open(a, 'SO1006');
  await a.fill('soForm.h11', 'REF-81');
  await a.click('bSalesOrdersSave');
  expect(await a.message() === 'Saved.', `saved: ${await a.message()}`);
  await open(a, 'SO1002');
  await a.fill('soForm.h11', 'TYPED-NOT-SAVED');
  // Back to the Save's answer, whose post the browser sends again on reload.
  // A page answered to a post is not kept (no-store): Back shows the browser's own page that asks
  // to send the form again (ERR_CACHE_MISS), and reload sends it.
  await a.page.goBack().catch((e) => expect(String(e).includes('ERR_CACHE_MISS'), `Back: ${e}`));
  await a.page.waitForTimeout(1000);  // the browser's page that asks to send the form again is shown
  await a.page.reload().catch((e) => expect(false, `reload: ${e}`));
  expect(await a.message() === 'SO1006 was saved.', `the repeat names its record: ${await a.message()}`);
  expect((await a.page.textContent('span.key')) === 'SO1002', `the order as it stands is shown: ${await a.page.textContent('span.key')}`);

  // Two tabs; the session ends (the browser's cookies gone). Each tab's post says so, in a clerk's words.
  const b = await a.tab();
  await b.click('bToSoForm');
  await a.page.context().clearCookies();
  for (const [w, name] of [[a, 'A'], [b, 'B']]) {
    await w.click('bSalesOrdersSave');
    const said = await w.page.textContent('body');
    expect(said.includes('Your session had ended, so what you sent last was not saved. Please log in again.'),
           `tab ${name} is told that the session had ended: ${said.slice(0, 300)}`);
    expect(!said.includes('did not come from a page'), `tab ${name} hears nothing of a page not given out`);
  }
  finish('done');
} finally {
  await a.browser.close();
}
