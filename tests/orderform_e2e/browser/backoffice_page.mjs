// The back office in headless Chromium for the order form's walks: the start
// page once the demo has loaded, and what the walks do to its form.
import { launch, expect } from '../../e2e/browser/chromium.mjs';

export const openBackoffice = async (port) => {
  const browser = await launch();
  const page = await browser.newPage();
  page.on('dialog', async (d) => { expect(false, `a dialog opened: ${d.message()}`); await d.dismiss(); });
  await page.goto(`http://127.0.0.1:${port}/backoffice`);
  for (let i = 0; i < 100 && (await page.content()).includes('Wait please'); i++) await page.waitForTimeout(200);
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  return {
    browser,
    page,
    submitBy,
    click: (name) => submitBy(() => page.click(`input[name="${name}"]`)),
    fill: (name, value) => page.fill(`input[name="${name}"]`, value),
    value: (name) => page.inputValue(`input[name="${name}"]`),
    message: async () => ((await page.$('p.formmessage')) ? (await page.textContent('p.formmessage')) : ''),
  };
};
