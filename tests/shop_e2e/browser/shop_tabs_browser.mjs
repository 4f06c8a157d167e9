// Two tabs of one browser in the e-shop: behind a network that answers late, a Search in one tab
// while the other logs in leaves the user logged in in both; a basket tab of dora's, after bob
// logged in in the other tab, orders nothing for him; a favourite button of a tab drawn before the
// other tab's does what its caption says, never the opposite; after Log out, Back and reload log
// nobody in; a mistyped password in a tab from before a login ends nothing of it; no notice shows
// on another tab's page (a page opened after a logout elsewhere: login_road_tests).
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

  // After Log out, Back and reload show the shop without a login: the login's post is no page of the
  // history, and its password is sent once.
  const kiosk = tabsOf(await browser.newContext(), `http://127.0.0.1:${port}`);
  const k = await kiosk();
  await login(k, 'bob');
  expect((await k.body()).includes('Bob Teal'), 'bob is logged in at the kiosk');
  await k.click('bLogout');
  await k.page.goBack().catch(() => {});
  expect(!(await k.body()).includes('Bob Teal'), 'Back after Log out logs nobody in');
  await k.page.reload().catch(() => {});
  expect(!(await k.body()).includes('Bob Teal'), 'nor does a reload');
  expect(await k.page.isVisible('input[name="loginName"]'), 'the shop offers its login');

  // The next customer logs in in another tab: a mistyped password in the kiosk's tab, drawn before her
  // login, ends nothing of it (that page's post is refused as such), and her tab goes on, told nothing.
  // A tab of hers offers no login at all.
  const d = await kiosk();
  await login(d, 'dora');
  expect((await d.body()).includes('Dora Abercrombie'), 'dora is logged in');
  expect(!(await d.page.isVisible('input[name="loginName"]')), 'a logged-in shopper is offered no login');
  await k.fill('loginName', 'dora');
  await k.fill('password', 'mistyped');
  await k.click('bLogin');
  const refused = await k.body();
  expect(refused.includes('This page belonged to an earlier login: nothing was done.'), `the old tab's login refused as its page's: ${refused.slice(0, 300)}`);
  expect(!refused.includes('The user name or the password is not valid.'), 'the mistyped password reached no login');
  await d.click('bToBasket');
  const hers = await d.body();
  expect(hers.includes('Dora Abercrombie'), 'dora is still logged in');
  expect(!hers.includes('You had logged out') && !hers.includes('nothing was done'), `her next click is taken: ${hers.slice(0, 300)}`);

  // A notice belongs to the answer of the post it concerns: a refusal in one tab is not on the other's
  // next page, and an empty login in one tab puts nothing on the other's reload.
  const pair = tabsOf(await browser.newContext(), `http://127.0.0.1:${port}`);
  const typing = await pair();
  const searching = await pair();
  await typing.fill('loginName', 'bob');
  await typing.fill('password', 'mistyped');
  await typing.click('bLogin');
  expect((await typing.body()).includes('The user name or the password is not valid.'), 'the mistyped password is refused');
  await searching.fill('searchText', 'wheel');
  await searching.click('bSearch');
  expect(!(await searching.body()).includes('not valid'), 'the other tab\'s search says nothing of it');
  await typing.fill('loginName', '');
  await typing.click('bLogin');
  await searching.page.reload().catch(() => {});
  const reloaded = await searching.body();
  expect(!reloaded.includes('not valid') && !reloaded.includes('earlier login'), `an empty login in one tab, a reload in the other: ${reloaded.slice(0, 300)}`);
  finish('done');
} finally {
  await browser.close();
  proxy.close();
}
