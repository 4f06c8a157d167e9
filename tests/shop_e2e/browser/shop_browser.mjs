// Walks the e-shop in headless Chromium, from the start page, by clicks and by
// keyboard where a user would: the front page's welcome and its button to every item, a refused login, bob's login by Enter, the row
// buttons' captions in both languages, a search by Enter, two items into the
// basket (by Enter in a row's box and by number and Enter), reloads of a favourite's toggle
// and of an add that act once and say what they did, a quantity changed and a
// line removed, an impossible date refused, the order by a double-click that orders once
// and names its number, its lines in the history,
// a past date refused beside its box, more than the stock capped with words, the
// logout to the price list's prices; bob's shipment date typed on a Czech page and his
// logout, and alice's empty date box after her login; then the login, list, basket and item pages on
// a 390 x 844 phone without sideways scrolling, every row's buttons on the screen.
// node shop_browser.mjs <port>
import { launch, expect, finish, pastLoading } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  const rows = async () => page.$$eval('tr.data td:first-child', (cells) => cells.map((c) => c.textContent));
  const body = async () => page.textContent('body');

  await page.goto(`${base}/`);
  await submitBy(() => page.click('a:has-text("E-shop")'));
  await pastLoading(page);
  // The front page welcomes the visitor and lists nothing until he asks.
  expect((await body()).includes('Welcome to the Quellon Shop.'), 'the welcome');
  expect((await rows()).length === 0, `no list on the front page: ${JSON.stringify(await rows())}`);
  await submitBy(() => page.click('input[name="bAllItems"]'));
  const firstPage = '["1000","1001","1003","1100","1101","1102","1103","1104","1105","1106"]';
  expect(JSON.stringify(await rows()) === firstPage, `the anonymous catalogue: ${JSON.stringify(await rows())}`);
  expect(!(await body()).includes('Welcome to the Quellon Shop.'), 'the welcome gives way to the list');
  expect((await page.$('button[name="addRow"]')) === null, 'no add buttons for the anonymous visitor');
  expect((await page.$('input[name="bToBasket"]')) === null, 'no basket for the anonymous visitor');

  await page.fill('input[name="loginName"]', 'bob');
  await page.fill('input[name="password"]', 'wrong');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await body()).includes('The user name or the password is not valid.'), 'the refusal');

  const listPrice = await page.textContent('tr.data:has(td:text-is("1000")) td:nth-child(4)');
  expect(listPrice === '499.00', `the list price: ${listPrice}`);

  await page.fill('input[name="loginName"]', 'bob');
  await page.fill('input[name="password"]', 'Secret');
  await submitBy(() => page.press('input[name="password"]', 'Enter'));
  expect((await page.textContent('.who')).includes('Bob Teal'), 'Enter in the password box logs in');

  const captions = async () => page.$$eval('tr.data', (r) => [...r[0].querySelectorAll('button')].map((x) => x.textContent));
  expect(JSON.stringify(await captions()) === '["Add","Add to favourites","Details"]', `row captions: ${JSON.stringify(await captions())}`);
  await submitBy(() => page.click('input[name="CZ"]'));
  expect(JSON.stringify(await captions()) === '["Přidat","Přidat k oblíbeným","Detail"]', `Czech row captions: ${JSON.stringify(await captions())}`);
  await submitBy(() => page.click('input[name="EN"]'));

  // A reload sends the page again once its user confirms: the favourite button does not undo itself.
  const favourite = 'tr.data:has(td:text-is("1000")) button[name^="favRow."]';
  await submitBy(() => page.click(favourite));
  expect((await page.textContent(favourite)) === 'Remove from favourites', `the favourite added: ${await page.textContent(favourite)}`);
  await submitBy(() => page.reload());
  expect((await page.textContent('.message')).includes('The item is among your favourites.'),
         `the reload of the favourite: ${await page.textContent('.message')}`);
  expect((await page.textContent(favourite)) === 'Remove from favourites', `the favourite after a reload: ${await page.textContent(favourite)}`);
  await submitBy(() => page.click(favourite));

  await page.fill('input[name="searchText"]', 'bicycle');
  await submitBy(() => page.press('input[name="searchText"]', 'Enter'));
  expect(JSON.stringify(await rows()) === '["1000","1001"]', `Enter searches the bicycles: ${JSON.stringify(await rows())}`);

  // One item by Enter in its row's quantity box (the search box still holds its text), one by its number.
  await page.fill('input[name="qty.1000"]', '1');
  await submitBy(() => page.press('input[name="qty.1000"]', 'Enter'));
  expect((await body()).includes('The item is in the basket.'), 'Enter in the row\'s box puts item 1000 in the basket');
  expect((await page.textContent('.bar .count')) === '1', `the bar's count after the row's Enter: ${await page.textContent('.bar .count')}`);
  await page.fill('input[name="addItem"]', '1003');
  await page.fill('input[name="addQty"]', '2');
  await submitBy(() => page.press('input[name="addQty"]', 'Enter'));
  expect((await body()).includes('The item is in the basket.'), 'Enter adds item 1003 to the basket');
  expect((await page.textContent('.bar .count')) === '3', `the bar's count: ${await page.textContent('.bar .count')}`);
  await submitBy(() => page.reload());
  expect((await page.textContent('.message')).includes('The item is in the basket.'),
         `the reload of the add: ${await page.textContent('.message')}`);
  expect((await page.textContent('.bar .count')) === '3', `the bar's count after a reload: ${await page.textContent('.bar .count')}`);
  await submitBy(() => page.click('input[name="bToBasket"]'));
  expect(JSON.stringify(await rows()) === '["1000","1003"]', `the basket: ${JSON.stringify(await rows())}`);

  // One line's quantity changed by keyboard, another line removed.
  await page.fill('input[name="bqty.1003"]', '4');
  await submitBy(() => page.press('input[name="bqty.1003"]', 'Enter'));
  const quantity = await page.textContent('tr.data:has(td:text-is("1003")) td:nth-child(3)');
  expect(Number(quantity) === 4, `the changed quantity: ${quantity}`);
  await submitBy(() => page.click('button[name="removeRow"][value="1000"]'));
  expect(JSON.stringify(await rows()) === '["1003"]', `the basket without 1000: ${JSON.stringify(await rows())}`);
  expect((await page.textContent('.bar .count')) === '4', `the bar's count after the changes: ${await page.textContent('.bar .count')}`);
  expect((await page.textContent('#totalGross')).endsWith(' GBP'), 'the total shows its currency');

  await page.fill('input[name="shipDate"]', '31/31/2024');
  await submitBy(() => page.click('input[name="bOrder"]'));
  expect((await body()).includes('The shipment date is not a valid date'), 'the impossible date refused');
  expect(!(await body()).includes('your order has the number'), 'no order with the impossible date');
  // A past day is refused beside the date's box.
  await page.fill('input[name="shipDate"]', '01/15/2020');
  await submitBy(() => page.click('input[name="bOrder"]'));
  const beside = await page.textContent('input[name="shipDate"] + span.refusal');
  expect(beside === 'The shipment date is in the past: please choose today or a later day.', `beside the date: ${beside}`);
  const dateBox = await page.locator('input[name="shipDate"]').boundingBox();
  const refusalBox = await page.locator('input[name="shipDate"] + span.refusal').boundingBox();
  expect(refusalBox && dateBox && Math.abs(refusalBox.y - dateBox.y) < dateBox.height && refusalBox.x >= dateBox.x + dateBox.width,
         `the refusal stands beside the box: ${JSON.stringify([dateBox, refusalBox])}`);
  expect(!(await body()).includes('your order has the number'), 'no order with the past date');
  await page.fill('input[name="shipDate"]', '');
  // A double-click: one order, and the page shown names it.
  await submitBy(() => page.dblclick('input[name="bOrder"]'));
  const text = await body();
  const number = (text.match(/your order has the number\s*([A-Z0-9()-]+)/) || [])[1];
  expect(number === 'WO1001', `the order's number after a double-click: ${number} in ${text}`);
  expect((await page.textContent('.bar .count')) === '0', `the basket after the order: ${await page.textContent('.bar .count')}`);

  await submitBy(() => page.click('input[name="bToOrders"]'));
  expect((await rows()).includes(number), 'the order in the history');
  expect(!(await rows()).includes('WO1002'), `one order only: ${JSON.stringify(await rows())}`);
  await page.fill('input[name="orderNo"]', number || '');
  await submitBy(() => page.click('input[name="bOrderLines"]'));
  const all = await rows();
  expect(all.includes('10000'), `the order's line, its number as a number: ${JSON.stringify(all)}`);

  // More than the stock holds: the basket takes what there is, and says so.
  await submitBy(() => page.click('input[name="bToCatalog"]'));
  await page.fill('input[name="addItem"]', '1100');
  await page.fill('input[name="addQty"]', '9999');
  await submitBy(() => page.press('input[name="addQty"]', 'Enter'));
  expect((await page.textContent('.message')).includes('Not that many are in stock: the basket now holds all there are of the item.'),
         `the capped quantity: ${await page.textContent('.message')}`);
  expect((await page.textContent('.bar .count')) === '3', `the bar's count after the capped add: ${await page.textContent('.bar .count')}`);

  await submitBy(() => page.click('input[name="bLogout"]'));
  expect(!(await body()).includes('Bob Teal'), 'no user name after the logout');
  expect((await page.$('input[name="bToOrders"]')) === null, 'no history after the logout');
  const after = await page.textContent('tr.data:has(td:text-is("1000")) td:nth-child(4)');
  expect(after === listPrice, `the list price right after the logout: ${after}`);

  // The next user of the browser finds nothing of the last one: bob types a shipment date on a Czech
  // page and logs out; alice, logging in, finds her date box empty, in Czech and in English.
  const logIn = async (name) => {
    await page.fill('input[name="loginName"]', name);
    await page.fill('input[name="password"]', 'Secret');
    await submitBy(() => page.press('input[name="password"]', 'Enter'));
  };
  await logIn('bob');
  await submitBy(() => page.click('input[name="bToBasket"]'));
  await submitBy(() => page.click('input[name="CZ"]'));
  await page.fill('input[name="shipDate"]', '15.1.2020');
  await submitBy(() => page.click('input[name="bLogout"]'));
  expect((await page.inputValue('input[name="loginName"]')) === '', `the name box after bob's logout: ${await page.inputValue('input[name="loginName"]')}`);
  await logIn('alice');
  expect((await page.textContent('.who')).includes('Alice Brown'), 'alice logged in after bob');
  await submitBy(() => page.click('input[name="bToBasket"]'));
  const czechDate = await page.inputValue('input[name="shipDate"]');
  expect(czechDate === '', `alice's date box on the Czech page: ${czechDate}`);
  await submitBy(() => page.click('input[name="EN"]'));
  const englishDate = await page.inputValue('input[name="shipDate"]');
  expect(englishDate === '', `alice's date box on the English page: ${englishDate}`);

  // A phone: the front page, the catalogue, the basket and an item's page fit its width.
  const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const fits = async (what) => {
    const width = await phone.evaluate(() => document.documentElement.scrollWidth);
    expect(width <= 390, `${what} is ${width} px wide on a 390 px phone`);
  };
  await phone.goto(`${base}/shop`);
  await pastLoading(phone);
  await fits('the front page');
  await phone.fill('input[name="loginName"]', 'bob');
  await phone.fill('input[name="password"]', 'Secret');
  await Promise.all([phone.waitForEvent('load'), phone.press('input[name="password"]', 'Enter')]);
  await fits('the catalogue of a registered user');
  // Every row's buttons and boxes lie on the screen: nothing to hunt for sideways.
  const onScreen = async (selector, what) => {
    const boxes = await phone.$$eval(selector, (all) => all.map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.right]; }));
    expect(boxes.length > 0, `${what}: none shown`);
    for (const [left, right] of boxes) expect(left >= 0 && right <= 390, `${what} at ${left}..${right} on a 390 px phone`);
  };
  await onScreen('button[name="addRow"], button[name^="favRow."], button[name="itemRow"], input[name^="qty."]', 'the catalogue\'s row actions');
  // No number is cut in two, and what the shop says keeps a margin from the screen's edge.
  const cutNumbers = async (table) => phone.$$eval(`table.${table} tr.data td`, (cells) => cells
    .filter((c) => /^[0-9][0-9.,]*$/.test(c.textContent.trim()))
    .filter((c) => { const r = document.createRange(); r.selectNodeContents(c); return r.getClientRects().length > 1; })
    .map((c) => c.textContent));
  expect((await cutNumbers('catalogue')).length === 0, `numbers cut in the catalogue: ${JSON.stringify(await cutNumbers('catalogue'))}`);
  await phone.fill('input[name="qty.1003"]', '2');
  await Promise.all([phone.waitForEvent('load'), phone.press('input[name="qty.1003"]', 'Enter')]);
  const said = await phone.locator('p.message').boundingBox();
  expect(said && said.x >= 4 && said.x + said.width <= 386, `the message against the screen's edge: ${JSON.stringify(said)}`);
  await Promise.all([phone.waitForEvent('load'), phone.click('input[name="bToBasket"]')]);
  await fits('the basket');
  expect((await cutNumbers('basket')).length === 0, `numbers cut in the basket: ${JSON.stringify(await cutNumbers('basket'))}`);
  await onScreen('button[name="removeRow"], input[name^="bqty."]', 'the basket\'s row actions');
  await Promise.all([phone.waitForEvent('load'), phone.click('input[name="bToCatalog"]')]);
  await Promise.all([phone.waitForEvent('load'), phone.click('button[name="itemRow"][value="1000"]')]);
  await fits('the item page');
} finally {
  await browser.close();
}
finish('shop browser walk passed');
