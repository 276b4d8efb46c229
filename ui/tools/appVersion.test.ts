// @vitest-environment node
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { readAppVersion } from './appVersion'

describe('the application version', () => {
  it('is read from the project line and defined for the pages', () => {
    expect(
      readAppVersion('cmake_minimum_required(VERSION 3.25)\nproject(kolvex VERSION 2.10.3 LANGUAGES C CXX)\n'),
    ).toBe('2.10.3')
    expect(() => readAppVersion('project(other VERSION 1.0.0)')).toThrow(/project version/)
    expect(__KOLVEX_VERSION__).toBe(readAppVersion())
  })

  it('is the one npm records for the interface project', () => {
    const manifest = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')) as {
      version: string
    }
    expect(manifest.version).toBe(readAppVersion())
  })
})
