// Walks the back office in headless Chromium as its users would: jdoe by clicks
// and by the keyboard, the admin by Enter and by the lists' row links and back
// in after his session ended, Back and reload after a logout at a shared computer,
// and the login and a list on a phone's screen.  node backoffice_browser.mjs <port>
import net from 'node:net';
import { launch, expect, finish, pastLoading } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

// A network in front of the web host whose answers come delayMs late; with lose, the answer to the
// first post never comes. A post reaches the server once the one before it has been answered there,
// as when the clicks are further apart than the server takes to answer.
const slowProxy = (target, delayMs, lose) => new Promise((resolve) => {
  let posts = 0;
  let previousAnswered = Promise.resolve();
  const server = net.createServer((client) => {
    const upstream = net.connect(target, '127.0.0.1');
    let lost = false, answered = null, forwarded = Promise.resolve();
    client.on('data', (d) => {
      if (d.toString('latin1', 0, 5) === 'POST ') {
        lost = lose && ++posts === 1;
        const before = previousAnswered;
        previousAnswered = new Promise((r) => { answered = r; });
        forwarded = forwarded.then(() => before);
      }
      forwarded = forwarded.then(() => { upstream.write(d); });
    });
    upstream.on('data', (d) => {
      if (answered) answered();
      if (!lost) setTimeout(() => { if (!client.destroyed) client.write(d); }, delayMs);
    });
    upstream.on('end', () => setTimeout(() => client.end(), delayMs));
    client.on('close', () => forwarded.then(() => upstream.end()));
    client.on('error', () => {});
    upstream.on('error', () => client.destroy());
  });
  server.listen(0, '127.0.0.1', () => resolve(server));
});

const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  const rows = async () => page.$$eval('tr.data td:first-child', (cells) => cells.map((c) => c.textContent));
  const body = async () => page.textContent('body');
  // Enter in a text box: the form's default button decides what the post does.
  const enterIn = async (selector, text) => {
    await page.fill(selector, text);
    await submitBy(() => page.press(selector, 'Enter'));
  };
  const login = async (name) => {
    await page.fill('input[name="loginName"]', name);
    await enterIn('input[name="password"]', 'Secret');
  };

  await page.goto(`${base}/`);
  await submitBy(() => page.click('a:has-text("Back office")'));
  // Until the application has loaded, the server answers with a page that reloads itself.
  await pastLoading(page);
  expect(await page.isVisible('input[name="loginName"]'), 'the login page first');

  await page.fill('input[name="loginName"]', 'jdoe');
  await page.fill('input[name="password"]', 'wrong');
  await submitBy(() => page.click('input[name="bLogin"]'));
  expect((await body()).includes('The user name or the password is not valid.'), 'the refusal');
  expect((await rows()).length === 0, 'no rows after the refusal');

  // Enter in the password box logs in, whatever buttons the bar puts first.
  await login('jdoe');
  expect((await page.textContent('.who')).includes('John Doe'), 'the user\'s name after a login by Enter');
  const first = await rows();
  expect(first.length === 10 && first[0] === '1000' && first[9] === '1105', `the first page of items: ${JSON.stringify(first)}`);
  await submitBy(() => page.click('input[name="NEXTitemsNav.nav"]'));
  expect((await rows())[0] === '1106', 'the next page of items');
  // jdoe's permissions grant no order or customer page: their menu buttons are not there.
  for (const denied of ['bToSoForm', 'bToPoForm', 'bToCustCard', 'bSalesOrders', 'bSalesCustomers'])
    expect((await page.$(`input[name="${denied}"]`)) === null, `no ${denied} button for jdoe`);

  // A plain word searches what the numbers contain; Enter in the box searches.
  await enterIn('input[name="itemsSearch"]', '110');
  const found = await rows();
  expect(found.length > 0 && found.every((n) => n.includes('110')), `items containing 110: ${JSON.stringify(found)}`);
  // A row opens its item's page with the stock.
  await submitBy(() => page.click('tr.data td.link button:has-text("1100")'));
  expect((await page.textContent('td.no')).trim() === '1100', 'item 1100 opened from its row');
  expect(await page.inputValue('input[name="itemNo"]') === '1100', 'its number in the item box');
  await enterIn('input[name="itemNo"]', '1000');
  const stock = await page.$$eval('table.detail tr', (trs) => trs.map((tr) => tr.textContent.trim()));
  expect(stock.some((r) => /^BLUE7(\.0+)?$/.test(r)) && stock.includes('RED'), `item 1000's stock: ${JSON.stringify(stock)}`);

  await submitBy(() => page.click('input[name="bToResources"]'));
  expect(JSON.stringify(await rows()) === '["R0010","R0020"]', 'the resources');
  expect((await page.$('input[name="bResourceLedgerEntries"]')) === null, 'no ledger button for jdoe');
  // A link to the customers, kept from an admin's page: the page says it is not his, and shows none.
  await submitBy(() => page.evaluate(() => {
    const link = document.createElement('input');
    Object.assign(link, { type: 'hidden', name: 'panLinkmain_main', value: 'customers.customers' });
    document.forms.qlform.appendChild(link);
    document.forms.qlform.submit();
  }));
  expect((await page.textContent('p.notice')).includes('Your permissions do not include this page'),
         `the denied page said so: ${await page.textContent('p.notice')}`);
  expect(!(await body()).includes('Cannon Group'), 'no customer shown to jdoe');

  await submitBy(() => page.click('input[name="bLogout"]'));
  expect(await page.isVisible('input[name="loginName"]'), 'the login page after the logout');
  expect(!(await body()).includes('John Doe'), 'no user name after the logout');

  // The admin: an order by its number and Enter, customers by a plain word, a customer's card from its row.
  await login('admin');
  await submitBy(() => page.click('input[name="bSalesOrders"]'));
  await submitBy(() => page.click('input[name="bCustOrders"]'));
  await enterIn('input[name="soNo"]', 'SO1006');
  expect((await page.textContent('td.no')).trim() === 'SO1006', 'SO1006 opened by Enter');
  await submitBy(() => page.click('input[name="bSalesCustomers"]'));
  await enterIn('input[name="custName"]', 'cannon');
  expect(JSON.stringify(await rows()) === '["C10000"]', `cannon finds C10000: ${JSON.stringify(await rows())}`);
  await submitBy(() => page.click('tr.data td.link button:has-text("C10000")'));
  expect(await page.inputValue('input[name="custCardNo"]') === 'C10000', 'the customer card of C10000 from its row');
  const name = await page.inputValue('input[name="custForm.h2"]').catch(() => '');
  expect(name === 'Cannon Group', `the card shows the customer's name: ${name}`);

  // The session ends under the admin: first the server lets it go (its cookie names a session that is
  // gone, as after a time-out), then the browser loses its cookies. The next click lands on the login
  // page, which says so, and a login goes on from there.
  for (const end of ['timed out', 'lost its cookies']) {
    if (end === 'timed out') await page.context().addCookies([{ name: 'SID', value: '0'.repeat(32), url: base }]);
    else await page.context().clearCookies();
    await submitBy(() => page.click('input[name="bToResources"]'));
    const text = await body();
    expect(!text.includes('temporarily unavailable'), `no unavailable page when the session ${end}`);
    expect(text.includes('Your session had ended, so what you sent last was not saved.'), `the login page says so when the session ${end}`);
    expect((await rows()).length === 0, `no rows when the session ${end}`);
    await login('admin');
    expect((await page.textContent('.who')).includes('Ada Admin'), `logged in again after the session ${end}`);
    expect(!(await body()).includes('Your session had ended'), 'the notice goes with the login');
  }
  await submitBy(() => page.click('input[name="bLogout"]'));

  // A double-click on Log in over a slow network: the clicks 150 ms apart, the answers 300 ms late,
  // and once more with the first answer lost on the way. The browser drops the first answer, which
  // carried the renewed session ID, and shows the second, which must be a logged-in page whose
  // cookie goes on working.
  for (const how of ['late', 'lost']) {
    const proxy = await slowProxy(Number(port), 300, how === 'lost');
    const slow = await browser.newPage();
    const far = `http://127.0.0.1:${proxy.address().port}`;
    await slow.goto(`${far}/quellon/qlscall.dll?AppKey=Backoffice`);
    await pastLoading(slow);
    await slow.fill('input[name="loginName"]', 'jdoe');
    await slow.fill('input[name="password"]', 'Secret');
    const button = await slow.locator('input[name="bLogin"]').boundingBox();
    const loaded = slow.waitForEvent('load', { timeout: 10000 });
    await slow.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
    await slow.waitForTimeout(150);
    await slow.mouse.click(button.x + button.width / 2, button.y + button.height / 2);
    await loaded;
    const shown = await slow.textContent('body');
    expect(!shown.includes('Your session had ended'), `a double-click on Log in, its first answer ${how}, does not end the session`);
    expect((await slow.textContent('.who').catch(() => '')).includes('John Doe'), `logged in after a double-click, first answer ${how}`);
    await Promise.all([slow.waitForEvent('load'), slow.click('input[name="bToResources"]')]);
    expect((await slow.textContent('.who').catch(() => '')).includes('John Doe'), `the session goes on, first answer ${how}`);
    await slow.close();
    proxy.close();
  }

  // After Log out, Back and reload show the login page: the login's post, with its password, is no
  // page of the history.
  {
    const context = await browser.newContext();
    const office = await context.newPage();
    const officeBody = async () => office.textContent('body');
    await office.goto(`${base}/backoffice`);
    await pastLoading(office);
    await office.fill('input[name="loginName"]', 'jdoe');
    await office.fill('input[name="password"]', 'Secret');
    await Promise.all([office.waitForEvent('load'), office.click('input[name="bLogin"]')]);
    expect((await officeBody()).includes('John Doe'), 'jdoe is logged in at the shared computer');
    await Promise.all([office.waitForEvent('load'), office.click('input[name="bLogout"]')]);
    await office.goBack().catch(() => {});
    expect(!(await officeBody()).includes('John Doe'), 'Back after Log out logs nobody in');
    await office.reload().catch(() => {});
    expect(!(await officeBody()).includes('John Doe'), 'nor does a reload');
    expect(await office.isVisible('input[name="loginName"]'), 'the login page after Back and reload');
    await context.close();
  }

  // A phone: the login page and a list fit its width.
  const phone = await browser.newPage({ viewport: { width: 390, height: 844 } });
  const fits = async (what) => {
    const [width, viewport] = await phone.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    expect(width <= viewport, `${what} is ${width} px wide on a ${viewport} px screen`);
  };
  await phone.goto(`${base}/backoffice`);
  await pastLoading(phone);
  await fits('the login page');
  await phone.fill('input[name="loginName"]', 'admin');
  await phone.fill('input[name="password"]', 'Secret');
  await Promise.all([phone.waitForEvent('load'), phone.press('input[name="password"]', 'Enter')]);
  await fits('the items list');
  await Promise.all([phone.waitForEvent('load'), phone.click('input[name="bSalesOrders"]')]);
  await fits('the sales orders list');
  await Promise.all([phone.waitForEvent('load'), phone.click('tr.data td.link button:has-text("SO1006")')]);
  expect((await phone.textContent('td.no')).trim() === 'SO1006', 'SO1006 opened from its row on the phone');
  await fits('the sales order SO1006 with its lines');
  await Promise.all([phone.waitForEvent('load'), phone.click('input[name="bSalesCustomers"]')]);
  await Promise.all([phone.waitForEvent('load'), phone.click('tr.data td.link button:has-text("C10000")')]);
  await fits('the customer card');
} finally {
  await browser.close();
}
finish('back-office browser walk passed');
