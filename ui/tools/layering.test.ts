// Imports point down: shared/ knows neither page, the pages do not import each other, and product
// code never imports test support, tools or the end-to-end harness.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..')

function sources(folder: string): string[] {
  const dir = join(UI, folder)
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return sources(relative(UI, path))
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : []
  })
}

function importedFolders(file: string): string[] {
  const text = readFileSync(file, 'utf8')
  return [...text.matchAll(/(?:import|export)[^'"]*from\s+['"](\.[^'"]+)['"]/g)].map(
    (match) => relative(UI, resolve(dirname(file), match[1]!)).split('/')[0]!,
  )
}

const RULES: [string, string[]][] = [
  ['shared', ['main', 'popover', 'test-support', 'tools', 'e2e']],
  ['main', ['popover', 'test-support', 'tools', 'e2e']],
  ['popover', ['main', 'test-support', 'tools', 'e2e']],
]

describe('layering', () => {
  it.each(RULES)('%s/ imports none of %j', (folder, forbidden) => {
    const offenders = sources(folder).flatMap((file) =>
      importedFolders(file)
        .filter((target) => forbidden.includes(target))
        .map((target) => `${relative(UI, file)} → ${target}/`),
    )
    expect(offenders).toEqual([])
  })
})
