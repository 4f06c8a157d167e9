// What the browser walks share: Debian's Chromium, headless, driven by
// playwright-core, and a list of failed expectations that ends the walk.
import net from 'node:net';
import { chromium } from 'playwright-core';

export const launch = () => chromium.launch({
  executablePath: process.env.QUELLON_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});

export const failures = [];
export const expect = (ok, what) => { if (!ok) failures.push(what); };

// Ends the process: status 1 with the failures, else 0 with the message.
export const finish = (passed) => {
  if (failures.length) {
    console.error('FAILED: ' + failures.join('; '));
    process.exit(1);
  }
  console.log(passed);
};

// Until its application has loaded, the server answers with a page that asks to wait and comes
// again by itself: while it navigates, its content cannot be read, and it is still loading. Waits
// (20 s at most) until another page is shown.
export const pastLoading = async (page) => {
  const loading = () => page.content().then((c) => c.includes('Wait please'), () => true);
  for (let i = 0; i < 100 && (await loading()); i++) await page.waitForTimeout(200);
};

// A proxy whose answers wait: a browser's second click, or another tab's post, goes out before the
// first answer is back, as over a slow network. Requests pass at once. A request the browser sends
// on a connection whose server side has closed meanwhile goes to the server on a new one.
export const slowProxy = (target, delayMs) => new Promise((resolve) => {
  const server = net.createServer((client) => {
    let upstream = null;
    let ending = null;  // the client's end, once the server's answers have all been passed on
    const later = (f) => setTimeout(f, delayMs);
    const open = () => {
      const u = net.connect(target, '127.0.0.1');
      u.on('data', (d) => later(() => { if (!client.destroyed) client.write(d); }));
      u.on('close', () => {
        if (upstream !== u) return;
        upstream = null;
        ending = later(() => client.end());
      });
      u.on('error', () => {});
      return u;
    };
    client.on('data', (d) => {
      if (!upstream) {
        clearTimeout(ending);
        upstream = open();
      }
      upstream.write(d);
    });
    const drop = () => { if (upstream) upstream.destroy(); };
    client.on('close', drop);
    client.on('error', drop);
  });
  server.listen(0, '127.0.0.1', () => resolve(server));
});
