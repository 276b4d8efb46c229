#!/usr/bin/env node
// Runs the fake hosted service for local demos and end-to-end runs:
//   node ui/tools/fake-hosted/cli.mjs --port 54321 --seed seed.json
// Prints one line with the address and the anonymous key the pages must be built with.
import { readFileSync } from 'node:fs'
import { anonKeyFor, startFakeHosted } from './server.mjs'

const USAGE = `usage: cli.mjs [--port N] [--host 127.0.0.1] [--seed FILE.json] [--jwt-secret TEXT]
                [--token-ttl SECONDS] [--reuse-interval SECONDS] [--verbose] [--print-anon-key]`

function parse(argv) {
  const options = { port: 0, host: '127.0.0.1', quiet: true }
  for (let i = 0; i < argv.length; i += 1) {
    const flag = argv[i]
    const value = () => {
      const next = argv[i + 1]
      if (next === undefined) throw new Error(`${flag} needs a value`)
      i += 1
      return next
    }
    switch (flag) {
      case '--port':
        options.port = Number(value())
        break
      case '--host':
        options.host = value()
        break
      case '--seed':
        options.seed = JSON.parse(readFileSync(value(), 'utf8'))
        break
      case '--jwt-secret':
        options.jwtSecret = value()
        break
      case '--token-ttl':
        options.accessTokenTtlSec = Number(value())
        break
      case '--reuse-interval':
        options.reuseIntervalSec = Number(value())
        break
      case '--verbose':
        options.quiet = false
        break
      case '--print-anon-key':
        options.printKey = true
        break
      case '--help':
      case '-h':
        console.log(USAGE)
        process.exit(0)
        break
      default:
        throw new Error(`unknown option ${flag}\n${USAGE}`)
    }
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535)
    throw new Error('--port must be 0 to 65535')
  if (!['127.0.0.1', 'localhost', '::1'].includes(options.host)) throw new Error('--host must be a loopback address')
  return options
}

try {
  const options = parse(process.argv.slice(2))
  if (options.printKey) {
    console.log(anonKeyFor(options.jwtSecret))
    process.exit(0)
  }
  const hosted = await startFakeHosted(options)
  console.log(`fake-hosted listening on ${hosted.url} anon-key ${hosted.anonKey}`)
  const stop = async () => {
    await hosted.close()
    process.exit(0)
  }
  process.on('SIGINT', stop)
  process.on('SIGTERM', stop)
} catch (error) {
  console.error(`fake-hosted: ${error instanceof Error ? error.message : String(error)}`)
  process.exit(2)
}
