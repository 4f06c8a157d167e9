// A Thank-you page reloaded after the application server was started anew, in Chromium: the reload
// sends the Order again, to a session that has ended, and the page says the order's number.
//   node shop_restart_browser.mjs <port> <folder>
// It writes <folder>/ordered once bob is shown his number, then reloads once <folder>/restarted is
// there (its driver starts the server anew in between); prints "ordered <number>" on success.
import { existsSync, writeFileSync } from 'node:fs';
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';
import { tabsOf, login } from './shop_tabs.mjs';

const [port, folder] = [Number(process.argv[2]), process.argv[3]];
const browser = await launch();
try {
  const bob = await tabsOf(await browser.newContext(), `http://127.0.0.1:${port}`)();
  await login(bob, 'bob');
  for (const [item, quantity] of [['1001', '2'], ['1000', '1']]) {
    await bob.fill('addItem', item);
    await bob.fill('addQty', quantity);
    await bob.click('bAdd');
  }
  await bob.click('bToBasket');
  await bob.click('bOrder');
  const ordered = (await bob.body()).match(/Thank you, your order has the number\s*(WO\d+)/);
  expect(ordered !== null, `bob ordered: ${(await bob.body()).slice(0, 400)}`);
  writeFileSync(`${folder}/ordered`, ordered ? ordered[1] : '');
  for (let i = 0; i < 600 && !existsSync(`${folder}/restarted`); i++) await bob.page.waitForTimeout(100);
  expect(existsSync(`${folder}/restarted`), 'the server was started anew');
  // The shop may still be loading: the reload is sent again, as a user would, until the shop answers.
  let again = '';
  for (let i = 0; i < 100; i++) {
    await bob.page.reload().catch((e) => expect(false, `reload: ${e}`));
    again = await bob.body();
    if (!again.includes('Wait please') && !again.includes('temporarily unavailable')) break;
    await bob.page.waitForTimeout(200);
  }
  const told = again.match(/your order has the number\s*(WO\d+)/);
  expect(told !== null && ordered !== null && told[1] === ordered[1], `the reload says the order's number: ${again.slice(0, 400)}`);
  expect(!again.includes('not done'), `never that nothing was done: ${again.slice(0, 400)}`);
  finish(ordered ? `ordered ${ordered[1]}` : 'ordered none');
} finally {
  await browser.close();
}
