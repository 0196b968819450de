// Drives the agent server with the official Model Context Protocol client.
//   node mcp_interop.mjs URL SDK_FOLDER              a session of every kind of call
//   node mcp_interop.mjs URL SDK_FOLDER parallel N   N tool calls at once
// Prints one JSON object with what the server answered.
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [url, sdk, mode, count] = process.argv.slice(2);
const client_dir = join(sdk, 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm', 'client');
const load = (file) => import(pathToFileURL(join(client_dir, file)).href);
const { Client } = await load('index.js');
const { StreamableHTTPClientTransport } = await load('streamableHttp.js');

const client = new Client({ name: 'interop-test', version: '1.0.0' });
await client.connect(new StreamableHTTPClientTransport(new URL(url)));
const text = (result) => result.content[0].text;
const call = async (name, args) => text(await client.callTool({ name, arguments: args }));

const out = {};
if (mode === 'parallel') {
  // Calls of every kind at once, the slower export_svg among them.
  const names = ['describe_document', 'list_pages', 'find_layers', 'export_svg', 'schema'];
  const calls = Array.from({ length: Number(count) }, (_, i) => call(names[i % names.length], {}));
  const settled = await Promise.allSettled(calls);
  out.names = settled.map((_, i) => names[i % names.length]);
  out.answers = settled.map((s) => (s.status === 'fulfilled' ? s.value : null));
  out.failures = settled.filter((s) => s.status === 'rejected').map((s) => String(s.reason));
} else {
  out.server = client.getServerVersion();
  out.tools = (await client.listTools()).tools.map((tool) => tool.name);
  out.schemaBytes = Buffer.byteLength(await call('schema', {}), 'utf8');
  out.run = await call('run_commands', { commands: [{ op: 'rename', name: 'P0-a', pattern: 'Renamed {name}' }] });
  out.find = await call('find_layers', { name: 'renamed' });
  out.svg = await call('export_svg', {});
}
await client.close();
process.stdout.write(JSON.stringify(out));
