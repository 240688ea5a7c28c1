#!/usr/bin/env node
// Visits a deployed copy of examples/site in headless Chromium, as a person would, and prints
// one JSON object on standard output with what the visitor saw: the home page's computed
// styles, the logo's natural width, whether the page's script ran, the status of every
// response the home page loaded, the about page through its clean address, a missing page, and
// where a redirect of the site's settings ended. Usage: visit_site.mjs <address> [screenshot].
// Exits with 2 when Chromium is not installed, 1 when the browser failed.
import { chromium } from 'playwright-core';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

function chromiumPath() {
  for (const dir of ['/usr/bin', ...(process.env.PATH || '').split(delimiter)]) {
    if (dir && existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  return null;
}

const [address, screenshot] = process.argv.slice(2);
const executablePath = chromiumPath();
if (!address || !executablePath) {
  console.error(address ? 'chromium is not installed' : 'usage: visit_site.mjs <address> [shot]');
  process.exit(2);
}
const root = new URL(address);
const at = (path) => new URL(path, root).toString();

const profile = mkdtempSync(join(tmpdir(), 'quillo-visit-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    // The sandbox needs an unprivileged user; only root goes without it.
    chromiumSandbox: typeof process.getuid === 'function' && process.getuid() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  const loaded = {};
  page.on('response', (r) => {
    loaded[new URL(r.url()).pathname] = {
      status: r.status(),
      type: r.headers()['content-type'] || '',
      encoding: r.headers()['content-encoding'] || '',
    };
  });
  const report = {};

  const home = await page.goto(address, { waitUntil: 'load' });
  report.home = {
    status: home.status(),
    url: page.url(),
    title: await page.title(),
    linkColor: await page.$eval('nav a', (a) => getComputedStyle(a).color),
    bodyMaxWidth: await page.$eval('body', (b) => getComputedStyle(b).maxWidth),
    logoWidth: await page.$eval('header img', (img) => img.complete ? img.naturalWidth : 0),
    checked: await page.textContent('#checked'),
    loaded: { ...loaded },
  };
  if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });

  const about = await page.goto(at('/about'), { waitUntil: 'load' });
  report.about = { status: about.status(), url: page.url(), title: await page.title() };

  const missing = await page.goto(at('/no/such/page'), { waitUntil: 'load' });
  report.missing = {
    status: missing.status(),
    title: await page.title(),
    heading: await page.textContent('h1'),
  };

  const moved = await page.goto(at('/notes'), { waitUntil: 'load' });
  const first = moved.request().redirectedFrom();
  report.redirect = {
    status: moved.status(),
    url: page.url(),
    from: first ? first.url() : '',
    firstStatus: first ? (await first.response()).status() : 0,
  };

  console.log(JSON.stringify(report));
} catch (e) {
  console.error('browser: ' + String((e && e.message) || e).split('\n')[0]);
  process.exitCode = 1;
} finally {
  if (context) await context.close();
  rmSync(profile, { recursive: true, force: true });
}
