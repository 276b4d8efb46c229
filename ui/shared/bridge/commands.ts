// The closed map of the native commands the pages can call: names, argument keys and kinds, and
// result types. The runtime table drives the strict decoder of the fake native; the types are derived
// from it, so a misspelt command or argument, or a value of the wrong kind, fails to compile.
import type { Channel } from './channel'
import type {
  BrowserContextDto,
  ConfigDto,
  ConnectivityDto,
  CurrentUserDto,
  IssueCacheRow,
  IssueDto,
  Json,
  MoveWorklogResult,
  PendingCountDto,
  StopTimerResult,
  SyncProgressEvent,
  SyncStatusDto,
  TimerStateDto,
  UnclaimedDraftDto,
  WorklogIssuesResult,
  WorklogRangeResult,
  WorklogsResult,
} from './types'

/** How the native dispatcher decodes one argument. */
export type ArgKind =
  'text' | 'optText' | 'i64' | 'optI64' | 'u64' | 'u32' | 'optU32' | 'bool' | 'optNumber' | 'issueRows' | 'channel'

/** Where the native side runs a command: at once on the main thread, or as a runtime task. */
export type RunsOn = 'main' | 'task'

interface CommandEntry {
  readonly args: readonly (readonly [string, ArgKind])[]
  readonly runs: RunsOn
}

/** The 59 commands, their arguments in decoding order, and where they run. */
export const COMMAND_TABLE = {
  start_timer: {
    args: [
      ['issueKey', 'optText'],
      ['issueId', 'optText'],
      ['startedAtMs', 'optI64'],
      ['comment', 'optText'],
    ],
    runs: 'task',
  },
  stop_timer: { args: [], runs: 'task' },
  stop_timer_no_save: { args: [], runs: 'task' },
  discard_timer: { args: [], runs: 'task' },
  switch_timer_to_issue: {
    args: [
      ['issueKey', 'text'],
      ['issueId', 'text'],
    ],
    runs: 'task',
  },
  update_timer_start: { args: [['startedAtMs', 'i64']], runs: 'main' },
  update_timer_comment: { args: [['comment', 'optText']], runs: 'main' },
  assign_ticket_to_active_timer: {
    args: [
      ['issueKey', 'text'],
      ['issueId', 'text'],
    ],
    runs: 'main',
  },
  get_timer_state: { args: [], runs: 'main' },
  timer_run_ended: { args: [['startedAtMs', 'i64']], runs: 'main' },
  timer_mirror_settled: { args: [['startedAtMs', 'i64']], runs: 'main' },
  list_unclaimed_drafts: { args: [], runs: 'main' },
  claim_unclaimed_draft: { args: [['id', 'i64']], runs: 'main' },
  quit_app: { args: [], runs: 'task' },
  get_worklogs: { args: [['issueKey', 'text']], runs: 'task' },
  get_worklog_range: {
    args: [
      ['startDate', 'text'],
      ['endDate', 'text'],
      ['startMs', 'i64'],
      ['endMs', 'i64'],
      ['forceFresh', 'bool'],
    ],
    runs: 'task',
  },
  get_worklog_issues: {
    args: [
      ['startDate', 'text'],
      ['endDate', 'text'],
    ],
    runs: 'task',
  },
  create_worklog: {
    args: [
      ['issueId', 'text'],
      ['startedAtMs', 'i64'],
      ['durationSec', 'u64'],
      ['comment', 'optText'],
    ],
    runs: 'task',
  },
  update_worklog: {
    args: [
      ['issueId', 'text'],
      ['worklogId', 'text'],
      ['durationSec', 'u64'],
      ['startedAtMs', 'optI64'],
      ['comment', 'optText'],
    ],
    runs: 'task',
  },
  delete_worklog: {
    args: [
      ['issueId', 'text'],
      ['worklogId', 'text'],
    ],
    runs: 'task',
  },
  move_worklog: {
    args: [
      ['oldIssueId', 'text'],
      ['oldWorklogId', 'text'],
      ['oldIssueKey', 'text'],
      ['newIssueId', 'text'],
      ['startedAtMs', 'i64'],
      ['durationSec', 'u64'],
      ['comment', 'optText'],
    ],
    runs: 'task',
  },
  search_jira_issues: { args: [['query', 'text']], runs: 'task' },
  get_my_open_issues: { args: [], runs: 'task' },
  get_suggested_issues: { args: [], runs: 'task' },
  get_recent_issues: { args: [['limit', 'optU32']], runs: 'main' },
  search_issues_cache: { args: [['query', 'text']], runs: 'main' },
  resolve_issue_id_by_key: { args: [['issueKey', 'text']], runs: 'task' },
  upsert_issues_batch: { args: [['issues', 'issueRows']], runs: 'main' },
  refresh_cache: {
    args: [
      ['onEvent', 'channel'],
      ['issueLimit', 'optU32'],
    ],
    runs: 'task',
  },
  get_sync_status: { args: [], runs: 'main' },
  open_jira_issue: { args: [['issueKey', 'text']], runs: 'main' },
  test_connection: {
    args: [
      ['baseUrl', 'text'],
      ['email', 'text'],
      ['apiToken', 'text'],
    ],
    runs: 'task',
  },
  save_config: {
    args: [
      ['baseUrl', 'text'],
      ['email', 'text'],
      ['apiToken', 'text'],
      ['hourlyRate', 'optNumber'],
      ['currency', 'optText'],
    ],
    runs: 'main',
  },
  get_config: { args: [], runs: 'task' },
  has_config: { args: [], runs: 'main' },
  forget_config: { args: [], runs: 'task' },
  get_current_user: { args: [], runs: 'task' },
  get_pending_oauth: { args: [], runs: 'task' },
  enter_setup: { args: [], runs: 'main' },
  enter_main_app: { args: [], runs: 'main' },
  set_tray_available: { args: [['available', 'bool']], runs: 'main' },
  open_main_window: { args: [['view', 'optText']], runs: 'task' },
  open_settings: { args: [], runs: 'task' },
  minimize_main: { args: [], runs: 'main' },
  show_tray_popover: { args: [], runs: 'main' },
  hide_tray_popover: { args: [], runs: 'main' },
  toggle_tray_popover: { args: [], runs: 'main' },
  set_app_icon: {
    args: [
      ['palette', 'text'],
      ['dark', 'bool'],
      ['mode', 'optText'],
    ],
    runs: 'main',
  },
  set_widget_format: { args: [['format', 'text']], runs: 'main' },
  get_daily_goal: { args: [], runs: 'main' },
  set_daily_goal: { args: [['hours', 'u32']], runs: 'main' },
  get_region_code: { args: [], runs: 'main' },
  get_browser_context: { args: [], runs: 'main' },
  get_current_visible_ticket: { args: [], runs: 'main' },
  get_extension_last_heartbeat: { args: [], runs: 'main' },
  get_connectivity: { args: [], runs: 'main' },
  get_pending_writes_summary: { args: [], runs: 'main' },
  open_url: { args: [['url', 'text']], runs: 'main' },
  haptic_feedback: { args: [['pattern', 'text']], runs: 'main' },
} as const satisfies Record<string, CommandEntry>

/** The name of one of the native commands. */
export type CommandName = keyof typeof COMMAND_TABLE

/** The result each command answers (JSON null for "nothing"). */
export interface CommandResults {
  start_timer: null
  stop_timer: StopTimerResult
  stop_timer_no_save: null
  discard_timer: null
  switch_timer_to_issue: null
  update_timer_start: null
  update_timer_comment: null
  assign_ticket_to_active_timer: null
  get_timer_state: TimerStateDto
  /** Whether a run of the timer that started at this instant ended on this machine. */
  timer_run_ended: boolean
  timer_mirror_settled: null
  list_unclaimed_drafts: UnclaimedDraftDto[]
  claim_unclaimed_draft: null
  quit_app: null
  get_worklogs: WorklogsResult
  get_worklog_range: WorklogRangeResult
  get_worklog_issues: WorklogIssuesResult
  create_worklog: null
  update_worklog: null
  delete_worklog: null
  move_worklog: MoveWorklogResult
  search_jira_issues: IssueDto[]
  get_my_open_issues: IssueDto[]
  get_suggested_issues: IssueDto[]
  get_recent_issues: IssueDto[]
  search_issues_cache: IssueDto[]
  resolve_issue_id_by_key: string | null
  upsert_issues_batch: null
  refresh_cache: null
  get_sync_status: SyncStatusDto
  open_jira_issue: null
  test_connection: string
  save_config: null
  get_config: ConfigDto
  has_config: boolean
  forget_config: null
  get_current_user: CurrentUserDto
  get_pending_oauth: Json
  enter_setup: null
  enter_main_app: null
  set_tray_available: null
  open_main_window: null
  open_settings: null
  minimize_main: null
  show_tray_popover: null
  hide_tray_popover: null
  toggle_tray_popover: null
  set_app_icon: null
  set_widget_format: null
  get_daily_goal: number | null
  set_daily_goal: null
  get_region_code: string | null
  get_browser_context: BrowserContextDto
  get_current_visible_ticket: IssueDto | null
  get_extension_last_heartbeat: number
  get_connectivity: ConnectivityDto
  get_pending_writes_summary: PendingCountDto
  open_url: null
  haptic_feedback: null
}

/** The channel message type of each command that takes a progress channel. */
interface ChannelMessages {
  refresh_cache: SyncProgressEvent
}

type ValueOf<K extends ArgKind, ChannelValue> = K extends 'text'
  ? string
  : K extends 'optText'
    ? string | null
    : K extends 'i64' | 'u64' | 'u32'
      ? number
      : K extends 'optI64' | 'optU32' | 'optNumber'
        ? number | null
        : K extends 'bool'
          ? boolean
          : K extends 'issueRows'
            ? IssueCacheRow[]
            : K extends 'channel'
              ? ChannelValue
              : never

type ArgsFromTable<Table extends readonly (readonly [string, ArgKind])[], ChannelValue> = {
  [Entry in Table[number] as Entry[0]]: ValueOf<Entry[1], ChannelValue>
}

type ChannelOf<C extends CommandName> = Channel<C extends keyof ChannelMessages ? ChannelMessages[C] : never>

/** The argument object of a command: every key present; optional values may be null. */
export type CommandArgs<C extends CommandName> = ArgsFromTable<(typeof COMMAND_TABLE)[C]['args'], ChannelOf<C>>

/** The arguments as the native side holds them once decoded: a channel is its number. */
export type DecodedArgs<C extends CommandName> = ArgsFromTable<(typeof COMMAND_TABLE)[C]['args'], number>

/** One entry per command: its arguments and its result. */
export type Commands = { [C in CommandName]: { args: CommandArgs<C>; result: CommandResults[C] } }

/** Commands that take no argument, which callers may invoke without an argument object. */
export type NoArgCommand = {
  [C in CommandName]: (typeof COMMAND_TABLE)[C]['args'] extends readonly [] ? C : never
}[CommandName]

/** Whether a text is one of the native command names (exact and case-sensitive). */
export function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(COMMAND_TABLE, name)
}
