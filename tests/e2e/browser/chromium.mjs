// What the browser walks share: Debian's Chromium, headless, driven by
// playwright-core, and a list of failed expectations that ends the walk.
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
