// Two tabs of one browser in the e-shop: behind a network that answers late, a Search in one tab
// while the other logs in leaves the user logged in in both; a basket tab of dora's, after bob
// logged in in the other tab, orders nothing for him; a favourite button of a tab drawn before the
// other tab's does what its caption says, never the opposite.
//   node shop_tabs_browser.mjs <port>   (prints "done" on success)
import { launch, expect, finish, slowProxy } from '../../e2e/browser/chromium.mjs';
import { tabsOf, login } from './shop_tabs.mjs';

const port = Number(process.argv[2]);
const proxy = await slowProxy(port, 300);
const browser = await launch();
try {
  // Tab A logs in as bob; tab B searches 100 ms later, before A's answer is back. B's post reaches
  // the server while A's login is under way, or after it renewed the ID that B still sends.
  const slow = tabsOf(await browser.newContext(), `http://127.0.0.1:${proxy.address().port}`);
  const a = await slow();
  const b = await slow();
  await a.fill('loginName', 'bob');
  await a.fill('password', 'Secret');
  const loggedIn = a.submitBy(() => a.page.click('input[name="bLogin"]'));
  await a.page.waitForTimeout(100);
  await b.fill('searchText', 'bicycle');
  const searched = b.submitBy(() => b.page.press('input[name="searchText"]', 'Enter'));
  await Promise.all([loggedIn, searched]);
  expect((await a.body()).includes('Bob Teal'), 'tab A is logged in');
  expect(!(await b.body()).includes('Your session had ended'), 'tab B is not told that the session ended');
  await a.click('bToBasket');
  expect((await a.body()).includes('Bob Teal'), 'tab A\'s next click finds bob still logged in');
  expect(!(await a.body()).includes('nothing was done'), `tab A's next click was taken: ${(await a.body()).slice(0, 200)}`);

  // dora's basket tab, after bob logged in in the other tab, orders nothing for him.
  const next = tabsOf(await browser.newContext(), `http://127.0.0.1:${port}`);
  const c = await next();
  await login(c, 'dora');
  expect((await c.page.$('input[name="bLogout"]')) !== null, 'dora is logged in');
  await c.fill('addItem', '1003');
  await c.click('bAdd');
  const basketTab = await next();
  await basketTab.click('bToBasket');
  await c.click('bLogout');
  await login(c, 'bob');
  await basketTab.fill('shipDate', '11/11/2027');
  await basketTab.click('bOrder');
  const said = await basketTab.body();
  expect(said.includes('This page belonged to an earlier login: nothing was done.'), `dora's basket tab told: ${said.slice(0, 300)}`);
  expect(!said.includes('Thank you'), 'no order placed');

  // Two tabs of bob's offer "Add to favourites" for 1100: tab A adds it; tab B's button adds nothing
  // more and says that it is a favourite already. Both then offer to remove it: tab B removes it, and
  // tab A's button removes nothing more and never adds it back.
  const own = tabsOf(await browser.newContext(), `http://127.0.0.1:${port}`);
  const fa = await own();
  await login(fa, 'bob');
  const fb = await own();
  const button = 'tr.data:has(td:text-is("1100")) button[name^="favRow."]';
  const caption = (t) => t.page.textContent(button);
  const press = (t) => t.submitBy(() => t.page.click(button));
  expect(await caption(fa) === 'Add to favourites' && await caption(fb) === 'Add to favourites', 'both tabs offer to add 1100');
  await press(fa);
  expect((await fa.body()).includes('The item is among your favourites.'), `tab A added: ${(await fa.body()).slice(0, 300)}`);
  await press(fb);
  expect((await fb.body()).includes('The item is among your favourites already.'), `tab B told: ${(await fb.body()).slice(0, 300)}`);
  expect(await caption(fb) === 'Remove from favourites', `tab B offers: ${await caption(fb)}`);
  expect(await caption(fa) === 'Remove from favourites', `tab A offers: ${await caption(fa)}`);
  await press(fb);
  expect((await fb.body()).includes('The item is no longer among your favourites.'), 'tab B removed it');
  await press(fa);
  expect((await fa.body()).includes('The item is no longer among your favourites.'), `tab A told: ${(await fa.body()).slice(0, 300)}`);
  expect(await caption(fa) === 'Add to favourites', `tab A offers: ${await caption(fa)}`);
  finish('done');
} finally {
  await browser.close();
  proxy.close();
}
