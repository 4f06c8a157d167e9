// The tabs of one browser on the shop, for the walks that use several (a context shares its
// cookies between its tabs): each tab opens the shop once the demo has loaded.

export const tabsOf = (context, base) => async () => {
  const page = await context.newPage();
  await page.goto(`${base}/shop`);
  // The page that asks to wait while the demo loads comes again by itself: while it navigates, its
  // content cannot be read, and it is still loading.
  const loading = () => page.content().then((c) => c.includes('Wait please'), () => true);
  for (let i = 0; i < 100 && (await loading()); i++) await page.waitForTimeout(200);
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
