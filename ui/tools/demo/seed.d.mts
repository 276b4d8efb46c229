// Types of the demo's seeds (seed.mjs), for the TypeScript tools that start the demo's fakes.
export declare const DEMO_USER: {
  id: string
  email: string
  password: string
  fullName: string
  accountId: string
  jiraToken: string
}
export declare function freeDay(now: Date): Date
export declare function jiraSeed(now?: Date, options?: { wholeToday?: boolean }): Record<string, unknown>
export declare function hostedSeed(jiraUrl: string, now?: Date): Record<string, unknown>
