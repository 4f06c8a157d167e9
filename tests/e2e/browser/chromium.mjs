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

// A proxy whose answers wait: a browser's second click, or another tab's post, goes out before the
// first answer is back, as over a slow network. Requests pass at once.
export const slowProxy = (target, delayMs) => new Promise((resolve) => {
  const server = net.createServer((client) => {
    const upstream = net.connect(target, '127.0.0.1');
    const later = (f) => setTimeout(f, delayMs);
    client.on('data', (d) => upstream.write(d));
    upstream.on('data', (d) => later(() => client.write(d)));
    upstream.on('close', () => later(() => client.end()));
    client.on('close', () => upstream.destroy());
    client.on('error', () => upstream.destroy());
    upstream.on('error', () => later(() => client.destroy()));
  });
  server.listen(0, '127.0.0.1', () => resolve(server));
});
