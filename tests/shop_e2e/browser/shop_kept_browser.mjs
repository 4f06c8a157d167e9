// What becomes of a post that cannot act, as Chromium sends it from two tabs of one browser:
// dora's basket tab after she logged out and in again in the other tab keeps the date she typed,
// and its next Order goes out with it; after the session ended (the browser's cookies gone) both
// tabs' searches are served; bob's order page brought back by Back and reload names its order and
// claims nothing of the basket he filled since.
//   node shop_kept_browser.mjs <port>   (prints "ordered <number>" on success)
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';
import { tabsOf, login } from './shop_tabs.mjs';

const port = Number(process.argv[2]);
const base = `http://127.0.0.1:${port}`;
const browser = await launch();
try {
  // dora's basket tab; in the other tab she logs out and in again.
  const doras = tabsOf(await browser.newContext(), base);
  const a = await doras();
  await login(a, 'dora');
  await a.fill('addItem', '1003');
  await a.click('bAdd');
  const basket = await doras();
  await basket.click('bToBasket');
  await a.click('bLogout');
  await login(a, 'dora');
  await basket.fill('shipDate', '11/11/2027');
  await basket.click('bOrder');
  const refused = await basket.body();
  expect(refused.includes('This page was drawn before you logged in again, so nothing was done; what you typed is back in its boxes, not saved.'),
         `one sentence says nothing was done and the typing is kept: ${refused.slice(0, 400)}`);
  expect(!refused.includes('Thank you'), 'nothing was ordered');
  expect(await basket.value('shipDate') === '11/11/2027', `the date is back in its box: ${await basket.value('shipDate')}`);
  await basket.click('bOrder');
  const ordered = (await basket.body()).match(/Thank you, your order has the number\s*(WO\d+)/);
  expect(ordered !== null, `the next Order is placed: ${(await basket.body()).slice(0, 400)}`);

  // Two tabs of a visitor show the catalogue; the session ends; each tab's search is served.
  const visitors = await browser.newContext();
  const visitor = tabsOf(visitors, base);
  const one = await visitor();
  await one.click('bAllItems');
  const two = await visitor();  // the session's next page shows the list without the button
  if (await two.page.$('input[name="bAllItems"]')) await two.click('bAllItems');
  await visitors.clearCookies();
  for (const [t, word] of [[one, 'bicycle'], [two, 'wheel']]) {
    await t.fill('searchText', word);
    await t.click('bSearch');
    const said = await t.body();
    expect((await t.rows()).length > 0, `the ${word} search is served: ${said.slice(0, 300)}`);
    expect(!said.includes('nothing was done'), `the ${word} search says nothing of a page not taken: ${said.slice(0, 300)}`);
  }

  // bob orders and goes on to the catalogue; in another tab he fills his basket again; then he goes
  // Back to the order's answer and reloads it.
  const bobs = tabsOf(await browser.newContext(), base);
  const bob = await bobs();
  await login(bob, 'bob');
  await bob.fill('addItem', '1003');
  await bob.click('bAdd');
  await bob.click('bToBasket');
  await bob.click('bOrder');
  const first = (await bob.body()).match(/Thank you, your order has the number\s*(WO\d+)/);
  expect(first !== null, 'bob ordered');
  await bob.click('bToCatalog');
  const other = await bobs();
  await other.fill('addItem', '1001');
  await other.fill('addQty', '2');
  await other.click('bAdd');
  // A page answered to a post is not kept (no-store): Back shows the browser's own page that asks
  // to send the form again (ERR_CACHE_MISS), and reload sends it.
  await bob.page.goBack().catch((e) => expect(String(e).includes('ERR_CACHE_MISS'), `Back: ${e}`));
  await bob.page.waitForTimeout(1000);  // the browser's page that asks to send the form again is shown
  await bob.page.reload().catch((e) => expect(false, `reload: ${e}`));
  const again = await bob.body();
  if (first) expect(again.includes(`Your order ${first[1]} was placed with this page.`), `the repeat names its order: ${again.slice(0, 400)}`);
  expect(!again.includes('Thank you'), 'the repeat claims no order of the basket shown now');
  const count = await bob.page.$('span.count');
  expect(count && (await count.textContent()).trim() === '2', `the 2 pieces stay in the basket: ${count && await count.textContent()}`);
  finish(ordered ? `ordered ${ordered[1]}` : 'ordered none');
} finally {
  await browser.close();
}
