// The fake hosted service and the migrations describe the same tables: columns and their types,
// keys, the defaults the fake fills in, the owner rule on every operation, and which tables realtime
// publishes with which replica identity. Reads the catalogue (catalogue.sql's JSON) from the file
// named first; exits 1 with every difference listed.
import { readFileSync } from 'node:fs'
import { TABLES } from '../../ui/tools/fake-hosted/schema.mjs'

const catalogue = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const problems = []
const same = (a, b) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort())

if (!same(Object.keys(catalogue), Object.keys(TABLES))) {
  problems.push(`tables: migrations ${Object.keys(catalogue).sort()} but fake ${Object.keys(TABLES).sort()}`)
}
for (const [name, spec] of Object.entries(TABLES)) {
  const table = catalogue[name]
  if (!table) continue
  if (!same(Object.keys(table.columns), Object.keys(spec.columns))) {
    problems.push(`${name}: columns ${Object.keys(table.columns).sort()} but fake ${Object.keys(spec.columns).sort()}`)
  }
  for (const [column, type] of Object.entries(spec.columns)) {
    const actual = table.columns[column]
    if (!actual) continue
    if (actual.type !== type) problems.push(`${name}.${column}: type ${actual.type} but fake ${type}`)
    const required = spec.key.includes(column) || column === spec.owner
    if (!required && !actual.nullable && !actual.hasDefault) problems.push(`${name}.${column}: required, so a partial upsert fails`)
    if (spec.defaults?.[column] && !actual.hasDefault) problems.push(`${name}.${column}: the fake fills in a default the table lacks`)
  }
  if (JSON.stringify(table.key) !== JSON.stringify(spec.key)) problems.push(`${name}: key ${table.key} but fake ${spec.key}`)
  if (!table.rowSecurity) problems.push(`${name}: row-level security is off`)
  if (!same(table.policies, ['DELETE', 'INSERT', 'SELECT', 'UPDATE'])) problems.push(`${name}: policies for ${table.policies}`)
  const published = spec.realtime !== undefined
  if (table.published !== published) problems.push(`${name}: published ${table.published} but fake ${published}`)
  if (published && table.replicaIdentity !== spec.realtime) {
    problems.push(`${name}: replica identity ${table.replicaIdentity} but fake ${spec.realtime}`)
  }
}

if (problems.length > 0) {
  console.error(`The migrations and the fake service disagree:\n  ${problems.join('\n  ')}`)
  process.exit(1)
}
console.log(`The migrations and the fake service agree on ${Object.keys(TABLES).length} tables.`)
