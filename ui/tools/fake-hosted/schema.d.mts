// Types of the fake hosted service's tables (schema.mjs), shared with the in-memory model.
export interface FakeTableSpec {
  columns: Record<string, string>
  key: string[]
  owner: string
  defaults?: Record<string, (now: number) => unknown>
  /** Published to realtime, with this replica identity. */
  realtime?: 'default' | 'full'
}

export declare const TABLES: Record<string, FakeTableSpec>
export declare function loggedOldRow(table: string, old: Record<string, unknown>): Record<string, unknown>
export declare function pgTimestamp(ms: number, micros?: number): string
