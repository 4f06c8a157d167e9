// The back office in headless Chromium for the order form's walks: the start
// page once the demo has loaded, and what the walks do to its form.
import { launch, expect, pastLoading } from '../../e2e/browser/chromium.mjs';

// What a walk does to a page of the back office.
const helpersOf = (page) => {
  const submitBy = async (action) => { await Promise.all([page.waitForEvent('load'), action()]); };
  return {
    page,
    submitBy,
    click: (name) => submitBy(() => page.click(`input[name="${name}"]`)),
    fill: (name, value) => page.fill(`input[name="${name}"]`, value),
    value: (name) => page.inputValue(`input[name="${name}"]`),
    message: async () => ((await page.$('p.formmessage')) ? (await page.textContent('p.formmessage')) : ''),
  };
};

const show = async (page, port) => {
  page.on('dialog', async (d) => { expect(false, `a dialog opened: ${d.message()}`); await d.dismiss(); });
  await page.goto(`http://127.0.0.1:${port}/backoffice`);
  await pastLoading(page);
};

export const openBackoffice = async (port) => {
  const browser = await launch();
  const context = await browser.newContext();
  const page = await context.newPage();
  await show(page, port);
  // Another tab of the same browser: its cookies, so the same session, on a page of its own.
  const tab = async () => {
    const other = await context.newPage();
    await show(other, port);
    return helpersOf(other);
  };
  return { browser, tab, ...helpersOf(page) };
};
