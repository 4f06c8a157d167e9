// The tabs of one browser on the shop, for the walks that use several (a context shares its
// cookies between its tabs): each tab opens the shop once the demo has loaded.
import { pastLoading } from '../../e2e/browser/chromium.mjs';

export const tabsOf = (context, base) => async () => {
  const page = await context.newPage();
  await page.goto(`${base}/shop`);
  await pastLoading(page);
  const submitBy = (action) => Promise.all([page.waitForEvent('load'), action()]);
  return {
    page,
    submitBy,
    click: (name) => submitBy(() => page.click(`input[name="${name}"]`)),
    fill: (name, value) => page.fill(`input[name="${name}"]`, value),
    value: (name) => page.inputValue(`input[name="${name}"]`),
    body: () => page.textContent('body'),
    rows: () => page.$$eval('tr.data td:first-child', (cells) => cells.map((c) => c.textContent.trim())),
  };
};

export const login = async (t, name) => {
  await t.fill('loginName', name);
  await t.fill('password', 'Secret');
  await t.click('bLogin');
};
