#!/usr/bin/env node
// A browser for the sign-in test that uses a real one: quillo starts this program through
// QUILLO_BROWSER with the confirmation address. It opens the address in headless Chromium,
// presses the page's confirm button like a person, and waits until the browser lands on the
// loopback callback page. CHROMIUM_LOG names a file for one line per step; CHROMIUM_SHOT, when
// set, receives a screenshot of the confirmation page.
import { chromium } from 'playwright-core';
import { appendFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

const note = (line) => {
  if (process.env.CHROMIUM_LOG) appendFileSync(process.env.CHROMIUM_LOG, line + '\n');
};

function chromiumPath() {
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (dir && existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  return null;
}

const address = process.argv[2];
const executablePath = chromiumPath();
if (!address || !executablePath) {
  note('no-chromium');
  process.exit(2);
}
const profile = mkdtempSync(join(tmpdir(), 'quillo-chromium-'));
try {
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(address);
  note('code ' + (await page.textContent('#code')).trim());
  if (process.env.CHROMIUM_SHOT) await page.screenshot({ path: process.env.CHROMIUM_SHOT });
  await Promise.all([page.waitForURL(/\/callback\?/, { timeout: 30000 }), page.click('#confirm')]);
  note('final ' + (await page.textContent('p')).trim());
  await context.close();
} catch (e) {
  note('error ' + String(e && e.message || e).split('\n')[0]);
  process.exitCode = 1;
} finally {
  rmSync(profile, { recursive: true, force: true });
}
