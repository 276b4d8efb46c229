/**
 * How long a test waits for something before giving up. Every wait ends as soon as what it waits for
 * is there, so the bound only decides when a test is called stuck; it is long because a loaded machine
 * can take many seconds for a render, a read or an export in jsdom.
 */
export const PATIENCE_MS = 30_000
