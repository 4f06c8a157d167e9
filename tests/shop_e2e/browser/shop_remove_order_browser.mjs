// One login on a laptop and a phone, both showing the basket of 1000 and 1001: the phone's Remove
// of 1000 is clicked at the instant of the laptop's Order (0, 20 or 40 ms after it). Whichever lands
// first, each page shows the basket as it stands: the laptop's order holds both lines and the phone
// is told its number beside the empty basket, or the phone's Remove stands and the laptop's Order
// orders nothing and says so.
//   node shop_remove_order_browser.mjs <port> [rounds]   (prints each round's words, then
//   "rounds R, the Order first in N")
import { launch, expect, finish } from '../../e2e/browser/chromium.mjs';
import { tabsOf, login } from './shop_tabs.mjs';

const port = Number(process.argv[2]);
const rounds = Number(process.argv[3] || 3);
const base = `http://127.0.0.1:${port}`;
const browser = await launch();
let orderFirst = 0;
try {
  const laptop = await tabsOf(await browser.newContext(), base)();
  const phone = await tabsOf(await browser.newContext({ viewport: { width: 390, height: 844 } }), base)();
  const message = (t) => t.page.textContent('p.message').then((m) => m.replace(/\s+/g, ' ').trim());
  const numberIn = (words) => words.match(/your order has the number (WO[0-9]+)/)?.[1];
  const rows = (t) => t.rows().then((r) => JSON.stringify(r));
  await login(laptop, 'bob');
  await login(phone, 'bob');
  for (let round = 0; round < rounds; round++) {
    await laptop.click('bToCatalog');
    for (const item of ['1000', '1001']) {
      await laptop.fill('addItem', item);
      await laptop.click('bAdd');
    }
    await laptop.click('bToBasket');
    await phone.click('bToBasket');
    expect((await rows(phone)) === '["1000","1001"]', `round ${round}: the phone shows the basket: ${await rows(phone)}`);
    await Promise.all([
      laptop.click('bOrder'),
      new Promise((r) => setTimeout(r, (round % 3) * 20))
        .then(() => phone.submitBy(() => phone.page.click('button[name="removeRow"][value="1000"]'))),
    ]);
    const ordered = await message(laptop), removed = await message(phone);
    console.log(`round ${round}: laptop: ${ordered} | phone: ${removed}`);
    const number = numberIn(ordered);
    if (number) {
      orderFirst++;
      expect(numberIn(removed) === number, `round ${round}: the phone's Remove names the order ${number}: ${removed}`);
      expect((await rows(phone)) === '[]', `round ${round}: the phone shows the basket as it stands: ${await rows(phone)}`);
    } else {
      expect(removed === 'The item is no longer in the basket.', `round ${round}: the phone's Remove: ${removed}`);
      expect(ordered.startsWith('Your basket was changed in another window or on another device'),
             `round ${round}: the laptop's Order of a basket changed since: ${ordered}`);
      for (const t of [laptop, phone])
        expect((await rows(t)) === '["1001"]', `round ${round}: the basket as it stands: ${await rows(t)}`);
      await phone.submitBy(() => phone.page.click('button[name="removeRow"][value="1001"]'));
    }
    await laptop.click('bToBasket');
    expect((await rows(laptop)) === '[]', `round ${round}: the basket is empty: ${await rows(laptop)}`);
  }
} finally {
  await browser.close();
}
finish(`rounds ${rounds}, the Order first in ${orderFirst}`);
