// The statistics tabs of an order in headless Chromium: the admin opens SO1006
// and PO1002 and clicks through their tabs.  node order_browser.mjs <port>
import { launch, expect, finish, pastLoading } from '../../e2e/browser/chromium.mjs';

const port = process.argv[2];
const base = `http://127.0.0.1:${port}`;

const browser = await launch();
try {
  const page = await browser.newPage();
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  // The figure of a tab's cell, and whether the cell is shown.
  const figure = async (cls) => (await page.textContent(`td.${cls}`)).trim();
  const shown = async (cls) => page.isVisible(`td.${cls}`);
  const tab = async (id, cells) => {
    await page.click(`label[for="${id}"]`);
    for (const [cls, value] of cells) {
      expect(await shown(cls), `${cls} shown on its tab`);
      const got = await figure(cls);
      expect(got === value, `${cls}: ${got}, not ${value}`);
    }
  };

  await page.goto(`${base}/backoffice`);
  await pastLoading(page);
  await page.fill('input[name="loginName"]', 'admin');
  await page.fill('input[name="password"]', 'Secret');
  await submitBy(() => page.click('input[name="bLogin"]'));

  await submitBy(() => page.click('input[name="bSalesOrders"]'));
  await submitBy(() => page.click('input[name="bCustOrders"]'));
  await page.fill('input[name="soNo"]', 'SO1006');
  await submitBy(() => page.click('input[name="bSoShow"]'));
  expect(await shown('general-amount') && !(await shown('invoicing-amount')), 'the general tab first, alone');
  await tab('sotabG', [['general-amount', '250.00'], ['general-profitPerc', '65.22'], ['general-parcels', '7.50']]);
  await tab('sotabI', [['invoicing-amount', '140.00'], ['invoicing-parcels', '3.75']]);
  expect(!(await shown('general-amount')), 'the general tab hidden behind the invoicing tab');
  await tab('sotabS', [['shipping-amount', '118.00'], ['shipping-quantity', '9.00']]);
  await tab('sotabP', [['customer-creditLimitLCY', '5,000.00'], ['customer-balanceLCY', '2,730.00']]);

  await submitBy(() => page.click('input[name="bPurchasesOrders"]'));
  await submitBy(() => page.click('input[name="bVendorOrders"]'));
  await page.fill('input[name="poNo"]', 'PO1002');
  await submitBy(() => page.click('input[name="bPoShow"]'));
  await tab('potabG', [['general-amount', '250.00'], ['general-volume', '6.00']]);
  await tab('potabI', [['invoicing-amount', '62.40']]);
  await tab('potabS', [['shipping-quantity', '10.00']]);
  await tab('potabP', [['vendor-balanceLCY', '-800.00']]);
} finally {
  await browser.close();
}
finish('order statistics tabs passed');
