// One login on a laptop and a phone (two browsers, the phone's screen 390 x 844): they show one
// basket. What the laptop adds, the phone shows at its next page; an Order of a basket the other
// device ordered meanwhile is told that order's number, beside the basket as it stands; an Order of
// a basket the other device added to since orders nothing and says why; each says it in words a
// shopper reads at once, in the page's message.
//   node shop_devices_browser.mjs <port> [folder]   (prints each device's message, then "done";
//   with a folder, a picture of each page the walk checks)
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';
import { tabsOf, login } from './shop_tabs.mjs';

const port = Number(process.argv[2]);
const folder = process.argv[3];
const base = `http://127.0.0.1:${port}`;
const browser = await launch();
try {
  const laptop = await tabsOf(await browser.newContext(), base)();
  const phone = await tabsOf(await browser.newContext({ viewport: { width: 390, height: 844 } }), base)();
  const message = (t) => t.page.textContent('p.message').then((m) => m.replace(/\s+/g, ' ').trim());
  const count = (t) => t.page.textContent('span.count').then((c) => c.trim());
  const seen = async (t, name, what) => {
    console.log(`${what}: ${await message(t)}`);
    if (folder) await t.page.screenshot({ path: `${folder}/${name}.png`, fullPage: true });
  };
  const add = async (t, item) => {
    await t.fill('addItem', item);
    await t.click('bAdd');
    expect((await message(t)) === 'The item is in the basket.', `${item} added: ${await message(t)}`);
  };

  await login(laptop, 'bob');
  await add(laptop, '1000');
  await login(phone, 'bob');
  expect((await count(phone)) === '1', `the phone shows the laptop's line at its login: ${await count(phone)}`);
  await add(phone, '1001');
  await laptop.click('bToBasket');
  expect(JSON.stringify(await laptop.rows()) === '["1000","1001"]', `the laptop's basket: ${await laptop.rows()}`);
  await phone.click('bToBasket');
  await laptop.click('bOrder');
  const placed = await message(laptop);
  const number = (await laptop.page.textContent('p.message')).match(/WO[0-9]+/)?.[0];
  expect(placed.startsWith('Thank you, your order has the number WO'), `the laptop ordered: ${placed}`);
  await seen(laptop, 'laptop-ordered', 'laptop, Order');
  // The phone's page shows the basket the laptop has just ordered.
  await phone.click('bOrder');
  const told = await message(phone);
  expect(told === `This basket was ordered meanwhile, in another window or on another device. Thank you, your order has the number ${number}`,
         `the phone's Order of the basket ordered meanwhile: ${told}`);
  expect((await phone.rows()).length === 0 && (await count(phone)) === '0', `the phone shows the basket as it stands: ${await phone.rows()}`);
  await seen(phone, 'phone-ordered-meanwhile', 'phone, Order of the basket the laptop ordered');

  // The phone adds 1003 and opens its basket; the laptop adds 1100. The phone's Order orders nothing.
  await phone.click('bToCatalog');
  await add(phone, '1003');
  await phone.click('bToBasket');
  await laptop.click('bToCatalog');
  await add(laptop, '1100');
  await phone.click('bOrder');
  const moved = await message(phone);
  expect(moved === 'Your basket was changed in another window or on another device since this page was drawn, so nothing was done. It is shown as it stands now.',
         `the phone's Order of a basket changed since: ${moved}`);
  expect(JSON.stringify(await phone.rows()) === '["1003","1100"]', `the phone shows the basket as it stands: ${await phone.rows()}`);
  await seen(phone, 'phone-basket-changed', 'phone, Order of a basket the laptop added to');
  await phone.click('bOrder');
  expect((await message(phone)).startsWith('Thank you, your order has the number WO'), `the phone ordered: ${await message(phone)}`);
  await seen(phone, 'phone-ordered', 'phone, Order again');
  await laptop.click('bToBasket');
  expect((await laptop.rows()).length === 0, `the laptop's next page shows the basket emptied: ${await laptop.rows()}`);
} finally {
  await browser.close();
}
finish('done');
