// MCP clients we did not write drive `quillo mcp` against a real emulator on loopback: the
// official TypeScript SDK lists the tools, calls every one of them and checks every structured
// result against the tool's output schema, and deploys a folder that the emulator then serves;
// the Inspector's command-line mode lists and calls a tool; the hosted tool set, served by a
// small host, deploys files sent inline.
//
// The programs come from the environment: QUILLO_BIN, QUILLO_EMULATOR_BIN, QUILLO_MCP_HOST.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import Ajv from "ajv";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const quillo = process.env.QUILLO_BIN;
const emulatorBin = process.env.QUILLO_EMULATOR_BIN;
const hostBin = process.env.QUILLO_MCP_HOST;

const TOOLS = [
  "list_sites", "site_status", "list_deploys", "get_access", "plan_deploy", "deploy",
  "rollback", "set_access", "list_mounts", "add_mount", "remove_mount",
];

let tmp;
let emu;  // {proc, base, token}

// Starts the emulator on a free loopback port with its own data folder and the control surface.
function startEmulator(dataDir) {
  return new Promise((resolve, reject) => {
    const proc = spawn(emulatorBin, ["--port", "0", "--data", dataDir, "--control"], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    let out = "";
    const timer = setTimeout(() => reject(new Error("the emulator did not start: " + out)), 15000);
    proc.stdout.on("data", (chunk) => {
      out += chunk;
      const base = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      const token = /export QUILLO_TOKEN=(\S+)/.exec(out);
      if (base && token) {
        clearTimeout(timer);
        resolve({ proc, base: base[1], token: token[1] });
      }
    });
    proc.on("exit", (code) => reject(new Error(`the emulator ended with ${code}: ${out}`)));
  });
}

async function control(route, body) {
  const r = await fetch(emu.base + "/_control/" + route, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const text = await r.text();
  assert.equal(r.status, 200, `control ${route}: ${text}`);
  return JSON.parse(text);
}

// GET of a site address: the emulator tells sites apart by the host name, which is sent as it
// stands while the connection goes to the emulator's own loopback port.
function visit(address) {
  const u = new URL(address);
  const port = new URL(emu.base).port;
  return new Promise((resolve, reject) => {
    http
      .get({ host: "127.0.0.1", port, path: u.pathname, headers: { Host: u.host } }, (res) => {
        let body = "";
        res.setEncoding("utf8");
        res.on("data", (c) => (body += c));
        res.on("end", () => resolve({ status: res.statusCode, body }));
      })
      .on("error", reject);
  });
}

// "METHOD /path" of every request the emulator has received since they were last cleared.
async function requestPaths() {
  const seen = await (await fetch(emu.base + "/_control/requests")).json();
  return seen.map((r) => `${r.method} ${r.path}`);
}

// Waits until the emulator has received the request `want` ("METHOD /path").
async function requestsUntil(want) {
  for (const end = Date.now() + 30000; Date.now() < end; ) {
    if ((await requestPaths()).includes(want)) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.fail(`${want} did not reach the service`);
}

function clientEnv(extra = {}) {
  return {
    PATH: process.env.PATH,
    HOME: path.join(tmp, "home"),
    XDG_CONFIG_HOME: path.join(tmp, "home", ".config"),
    XDG_CACHE_HOME: path.join(tmp, "home", ".cache"),
    QUILLO_API: emu.base,
    QUILLO_AUTH: emu.base + "/auth/realms/quillo",
    QUILLO_WEB: emu.base,
    QUILLO_GET: emu.base + "/releases",
    QUILLO_TOKEN: emu.token,
    QUILLO_NO_UPDATE_CHECK: "1",
    ...extra,
  };
}

async function connect(command, args) {
  const client = new Client({ name: "quillo-mcp-test", version: "1.0.0" });
  const transport = new StdioClientTransport({ command, args, env: clientEnv(), stderr: "pipe" });
  await client.connect(transport);
  return client;
}

// Calls a tool and checks the result's shape: one text content, and on success the structured
// content, valid against the tool's output schema, with the same JSON as the text.
async function call(client, schemas, name, args) {
  const r = await client.callTool({ name, arguments: args });
  assert.equal(r.content.length, 1, `${name}: one content`);
  assert.equal(r.content[0].type, "text");
  if (r.isError) {
    assert.equal(r.structuredContent, undefined, `${name}: no structured content on error`);
    return { error: r.content[0].text };
  }
  const validate = schemas.get(name);
  assert.ok(validate(r.structuredContent), `${name}: ${JSON.stringify(validate.errors)}`);
  assert.deepEqual(JSON.parse(r.content[0].text), r.structuredContent);
  return r.structuredContent;
}

function git(dir, ...args) {
  return execFileSync("git", ["-C", dir, "-c", "user.name=T", "-c", "user.email=t@example.com", ...args], {
    encoding: "utf8",
  }).trim();
}

before(async () => {
  for (const [name, value] of Object.entries({ quillo, emulatorBin, hostBin })) {
    assert.ok(value && fs.existsSync(value), `${name} must name a built program`);
  }
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), "quillo-mcp-"));
  fs.mkdirSync(path.join(tmp, "home"));
  emu = await startEmulator(path.join(tmp, "data"));
});

after(() => {
  emu?.proc.kill("SIGTERM");
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

test("the SDK client lists the tools, calls every one, and a deploy goes live", async () => {
  // A git checkout on main with uncommitted changes, whose repository names a file-system
  // monitor: git must not start it.
  const site = path.join(tmp, "site");
  fs.mkdirSync(path.join(site, "css"), { recursive: true });
  fs.writeFileSync(path.join(site, "index.html"), "<h1>Launch notes</h1>");
  fs.writeFileSync(path.join(site, "css", "site.css"), "h1{color:teal}");
  git(site, "init", "-q", "-b", "main");
  git(site, "add", ".");
  git(site, "commit", "-q", "-m", "First notes");
  const marker = path.join(tmp, "monitor-ran");
  const monitor = path.join(tmp, "monitor.sh");
  fs.writeFileSync(monitor, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
  git(site, "config", "core.fsmonitor", monitor);
  fs.writeFileSync(path.join(site, "index.html"), "<h1>Launch notes</h1><p>new</p>");
  const commit = git(site, "rev-parse", "HEAD");

  const client = await connect(quillo, ["mcp"]);
  try {
    assert.equal(client.getServerVersion().name, "quillo");
    assert.match(client.getInstructions(), /^Tools for quillo, which hosts static sites\./);

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), TOOLS);
    const ajv = new Ajv({ strict: false });
    const schemas = new Map();
    for (const t of tools) {
      assert.equal(t.annotations.openWorldHint, false, t.name);
      assert.equal(t.annotations.title, t.title, t.name);
      assert.equal(t.inputSchema.additionalProperties, false, t.name);
      assert.ok(!("$schema" in t.outputSchema), t.name);
      schemas.set(t.name, ajv.compile(t.outputSchema));
    }

    assert.deepEqual(await call(client, schemas, "list_sites", {}), { sites: [] });

    const planned = await call(client, schemas, "plan_deploy", { site: "launch", dir: site, create: true });
    assert.equal(planned.siteExists, false);
    assert.equal(planned.added, 2);
    assert.deepEqual(planned.problems, []);
    assert.deepEqual((await call(client, schemas, "list_sites", {})).sites, [], "a plan creates nothing");

    const first = await call(client, schemas, "deploy", { site: "launch", dir: site, create: true, prod: true });
    assert.equal(first.live, true);
    assert.equal(first.files, 2);
    assert.equal(first.uploaded, 2);
    let page = await visit(first.url);
    assert.equal(page.status, 200);
    assert.equal(page.body, "<h1>Launch notes</h1><p>new</p>");
    assert.ok(!fs.existsSync(marker), "the repository's file-system monitor must not run");

    fs.writeFileSync(path.join(site, "css", "site.css"), "h1{color:navy}");
    const preview = await call(client, schemas, "deploy", { site: "launch", dir: site, message: "Navy" });
    assert.equal(preview.live, false);
    assert.equal(preview.url, undefined);
    assert.equal(preview.uploaded, 1);
    assert.equal((await visit(preview.previewUrl + "css/site.css")).body, "h1{color:navy}");
    assert.equal((await visit(first.url + "css/site.css")).body, "h1{color:teal}");

    const status = await call(client, schemas, "site_status", { site: "launch" });
    assert.equal(status.serving, "ok");
    assert.equal(status.live.deployId, first.deployId);
    assert.equal(status.live.live, true);
    assert.equal(status.access.mode, "public");

    const history = await call(client, schemas, "list_deploys", { site: "launch", limit: 500 });
    assert.equal(history.liveDeployId, first.deployId);
    assert.deepEqual(history.deploys.map((d) => d.deployId), [preview.deployId, first.deployId]);
    const firstInfo = history.deploys[1];
    assert.equal(firstInfo.message, "First notes (main) [uncommitted changes]");
    assert.equal(firstInfo.sourceRef, commit + "+dirty");
    assert.equal(history.deploys[0].message, "Navy");

    const rolled = await call(client, schemas, "rollback", { site: "launch", deployId: preview.deployId });
    assert.equal(rolled.liveDeployId, preview.deployId);
    assert.equal((await visit(first.url + "css/site.css")).body, "h1{color:navy}");

    const emails = await call(client, schemas, "set_access", {
      site: "launch", mode: "emails", emails: [" Ann@Example.com ", ""],
    });
    assert.deepEqual(emails.access, { mode: "emails", emails: ["ann@example.com"] });
    assert.deepEqual((await call(client, schemas, "get_access", { site: "launch" })).access.emails, ["ann@example.com"]);
    assert.equal((await call(client, schemas, "set_access", { site: "launch", mode: "public" })).access.mode, "public");

    fs.mkdirSync(path.join(tmp, "app"));
    fs.writeFileSync(path.join(tmp, "app", "index.html"), "app home");
    const app = await call(client, schemas, "deploy", { site: "shop-cart", dir: path.join(tmp, "app"), create: true, prod: true });
    assert.equal(app.error, undefined, app.error);
    const mount = await call(client, schemas, "add_mount", { shell: "launch", prefix: "/app1", mounted_site: "shop-cart" });
    assert.equal(mount.prefix, "app1");
    assert.equal(mount.site, "shop-cart");
    assert.equal((await visit(mount.url)).body, "app home");
    const mounts = await call(client, schemas, "list_mounts", { site: "launch" });
    assert.equal(mounts.mounts.length, 1);
    assert.ok(mounts.limit > 0);
    const mounted = await call(client, schemas, "site_status", { site: "shop-cart" });
    assert.equal(mounted.mountedIn, "launch at /app1/");
    assert.equal(mounted.mountedUrl, mount.url);
    assert.deepEqual(await call(client, schemas, "remove_mount", { shell: "launch", prefix: "app1/" }), { removed: "/app1/" });
    assert.deepEqual((await call(client, schemas, "list_mounts", { site: "launch" })).mounts, []);

    await control("serving", { site: "launch", serving: "held", blockedReason: "Held for review." });
    const held = await call(client, schemas, "site_status", { site: "launch" });
    assert.equal(held.serving, "held");
    assert.equal(held.blockedReason, "Held for review.");

    // Failures come back as error results, worded for the user.
    const errors = [
      ["site_status", { site: "nope" }, 'no site named "nope" (list_sites shows yours)'],
      ["site_status", { site: "Bad--Name" }, /^bad site name "Bad--Name": 1-40 characters/],
      ["site_status", { site: 5 }, /^validating "arguments": /],
      ["list_deploys", {}, /^validating "arguments": /],
      ["rollback", { site: "launch", deployId: "nope" }, 'site "launch" has no deploy "nope" (list_deploys shows its deploys)'],
      ["set_access", { site: "launch", mode: "emails" }, "mode emails needs at least one address in emails"],
      ["plan_deploy", { site: "gone", dir: site }, 'no site named "gone": pass create=true to make it'],
      ["deploy", { dir: site }, "site is required"],
      // A dot segment names the mount, never the shell's own path above it.
      ["remove_mount", { shell: "launch", prefix: ".." }, /has no mount at \/\.\./],
    ];
    for (const [name, args, want] of errors) {
      const got = await call(client, schemas, name, args);
      if (want instanceof RegExp) assert.match(got.error, want, name);
      else assert.equal(got.error, want, name);
    }
    assert.equal((await call(client, schemas, "list_sites", {})).sites.length, 2);
  } finally {
    await client.close();
  }
});

test("a call the client cancels is stopped before it changes anything, and not answered", async () => {
  const dir = path.join(tmp, "cancelled");
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, "index.html"), "<h1>never</h1>");
  const plan = "POST /v1/quillo/sites/launch/deploys:plan";
  const client = await connect(quillo, ["mcp"]);
  const stray = [];
  client.onerror = (e) => stray.push(String(e));
  // Once the server has ended, so has every call it ran, and all it wrote has been read.
  const ended = new Promise((resolve) => (client.onclose = resolve));
  try {
    // The plan is held back, so the call is cancelled while it waits for the answer.
    await control("faults", { method: "POST", path: "/v1/quillo/sites/launch/deploys:plan", delayMs: 1500 });
    await fetch(emu.base + "/_control/requests", { method: "DELETE" });
    const ac = new AbortController();
    const call = client.callTool({ name: "deploy", arguments: { site: "launch", dir, prod: true } }, undefined, {
      signal: ac.signal,
    });
    await requestsUntil(plan);
    ac.abort("the user changed their mind");
    await assert.rejects(call);
    const r = await client.callTool({ name: "get_access", arguments: { site: "launch" } });
    assert.equal(r.isError, undefined);
  } finally {
    await client.close();
  }
  await ended;
  const paths = await requestPaths();
  assert.ok(!paths.includes("POST /v1/quillo/sites/launch/deploys"), "no deploy was begun: " + paths.join(", "));
  assert.deepEqual(stray, [], "the cancelled call must not be answered");
});

test("the Inspector's command-line mode lists and calls a tool", () => {
  const cliDir = path.join(here, "node_modules", "@modelcontextprotocol", "inspector-cli", "build");
  const env = clientEnv();
  const pass = Object.entries(env).flatMap(([k, v]) => ["-e", `${k}=${v}`]);
  const run = (...args) =>
    JSON.parse(
      execFileSync("node", ["cli.js", "--cli", ...pass, quillo, "mcp", ...args], {
        // The Inspector finds its own package.json relative to the working folder.
        cwd: cliDir,
        env: { PATH: process.env.PATH, HOME: env.HOME },
        encoding: "utf8",
        stdio: ["ignore", "pipe", "pipe"],
      }),
    );
  const listed = run("--method", "tools/list");
  assert.deepEqual(listed.tools.map((t) => t.name), TOOLS);
  const called = run("--method", "tools/call", "--tool-name", "get_access", "--tool-arg", "site=launch");
  assert.equal(called.isError, undefined);
  assert.deepEqual(called.structuredContent, { site: "launch", access: { mode: "public" } });
});

test("the hosted tool set deploys files sent inline", async () => {
  const client = await connect(hostBin, []);
  try {
    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((t) => t.name), TOOLS);
    const deployTool = tools.find((t) => t.name === "deploy");
    assert.equal(deployTool.title, "Deploy files");
    assert.deepEqual(deployTool.inputSchema.required, ["files"]);
    const ajv = new Ajv({ strict: false });
    const schemas = new Map(tools.map((t) => [t.name, ajv.compile(t.outputSchema)]));

    const pixel = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");
    const files = [
      { path: "index.html", content: "<h1>Inline</h1>" },
      { path: "img/pixel.png", content: pixel.toString("base64"), encoding: "base64" },
    ];
    const refused = await call(client, schemas, "plan_deploy", {
      site: "inline", create: true, files: [...files, { path: ".env", content: "KEY=1" }],
    });
    assert.match(refused.error, /^\.env: "\.env" is never deployed/);

    const done = await call(client, schemas, "deploy", { site: "inline", create: true, prod: true, files });
    assert.equal(done.live, true);
    assert.equal(done.files, 2);
    assert.equal(done.bytes, "<h1>Inline</h1>".length + pixel.length);
    assert.equal((await visit(done.url)).body, "<h1>Inline</h1>");

    const again = await call(client, schemas, "deploy", { site: "inline", files });
    assert.equal(again.uploaded, 0, "content the service holds is not sent again");
    assert.equal(again.uploadedBytes, 0);
  } finally {
    await client.close();
  }
});

test("quillo mcp ends with its input, and with status 1 on SIGTERM or extra words", async () => {
  const env = clientEnv();
  const extra = spawnSyncStatus(quillo, ["mcp", "now"], env);
  assert.equal(extra.status, 1);
  assert.match(extra.stderr, /usage: quillo mcp/);
  assert.equal(extra.stdout, "");

  const ended = spawnSyncStatus(quillo, ["mcp"], env, '{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  assert.equal(ended.status, 0);
  assert.deepEqual(JSON.parse(ended.stdout), { jsonrpc: "2.0", id: 1, result: {} });

  const proc = spawn(quillo, ["mcp"], { env, stdio: ["pipe", "pipe", "pipe"] });
  const answered = new Promise((resolve) => proc.stdout.once("data", resolve));
  proc.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  await answered;
  const code = new Promise((resolve) => proc.on("exit", (c) => resolve(c)));
  proc.kill("SIGTERM");
  assert.equal(await code, 1);
});

function spawnSyncStatus(cmd, args, env, input = "") {
  try {
    const stdout = execFileSync(cmd, args, { env, input, encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
    return { status: 0, stdout, stderr: "" };
  } catch (e) {
    return { status: e.status, stdout: e.stdout ?? "", stderr: e.stderr ?? "" };
  }
}
