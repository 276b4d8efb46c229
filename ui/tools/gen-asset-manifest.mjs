// Writes <dist>/asset-manifest.json: a JSON array of the relative paths of every built file, sorted,
// which the native build embeds. The manifest itself is not listed.
import { readdirSync, statSync, writeFileSync } from 'node:fs'
import { join, relative, sep } from 'node:path'

const MANIFEST = 'asset-manifest.json'
const dist = process.argv[2] ?? 'dist'

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? walk(path) : [path]
  })
}

const files = walk(dist)
  .map((path) => relative(dist, path).split(sep).join('/'))
  .filter((path) => path !== MANIFEST)
  .sort()
for (const page of ['index.html', 'popover.html']) {
  if (!files.includes(page)) {
    console.error(`gen-asset-manifest: ${page} is missing from ${dist}`)
    process.exit(1)
  }
}
writeFileSync(join(dist, MANIFEST), `${JSON.stringify(files, null, 2)}\n`)
console.log(`gen-asset-manifest: ${files.length} files`)
