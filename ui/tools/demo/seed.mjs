#!/usr/bin/env node
// Seeds of the local demonstration (`make run` on a build that names no hosted service):
//   node ui/tools/demo/seed.mjs jira OUT.json             the fake Jira site: three projects with
//                                                         epics, tasks and sub-tasks, and two weeks
//                                                         of the demo user's worklogs up to today
//   node ui/tools/demo/seed.mjs hosted JIRA_URL OUT.json  the fake account service: the demo user,
//                                                         goals, a free day, and the Jira connection
// Everything is relative to today in the machine's time zone, and the same on every run of a day.
// The benchmarks ask for `jiraSeed(now, { wholeToday: true })`: today and tomorrow then hold a whole
// working day whatever the hour and the weekday, so that the time log opens on rows at any hour, also
// in a run that crosses midnight.
import { writeFileSync } from 'node:fs'

export const DEMO_USER = {
  id: '0d3e5f7a-9b1c-4d2e-8f3a-5b6c7d8e9f01',
  email: 'demo@kolvex.test',
  password: 'kolvex-demo',
  fullName: 'Dana Demo',
  accountId: 'acc-demo',
  jiraToken: 'demo-jira-token',
}

const DAY_MS = 86_400_000

/** Local midnight `daysAgo` days before today. */
function localDay(now, daysAgo) {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysAgo)
  return day
}

function pad(n, width = 2) {
  return String(n).padStart(width, '0')
}

/** Jira's form of a local time: "2026-12-03T09:30:00.000+0100". */
function jiraTime(date) {
  const offset = -date.getTimezoneOffset()
  const sign = offset >= 0 ? '+' : '-'
  const abs = Math.abs(offset)
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}:00.000${sign}${pad(Math.floor(abs / 60))}${pad(abs % 60)}`
}

function isoDay(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

/** The weekday a week ago (or the one before it) is the demo's free day: no worklogs there. */
export function freeDay(now) {
  for (let back = 7; back < 14; back += 1) {
    const day = localDay(now, back)
    if (day.getDay() !== 0 && day.getDay() !== 6) return day
  }
  return localDay(now, 7)
}

const status = (key, name) => ({ name, statusCategory: { key } })
const TODO = status('new', 'To Do')
const DOING = status('indeterminate', 'In Progress')
const DONE = status('done', 'Done')

const PROJECTS = [
  {
    key: 'WEB',
    name: 'Web Shop',
    epics: [
      {
        summary: 'Checkout redesign',
        tasks: [
          ['Address form validation', DOING, ['Postcode lookup', 'Error messages']],
          ['One-page checkout layout', TODO, []],
          ['Payment provider switch', DONE, []],
        ],
      },
      {
        summary: 'Search relevance',
        tasks: [
          ['Synonym list for product search', DOING, []],
          ['Typo tolerance', TODO, []],
        ],
      },
    ],
  },
  {
    key: 'MOB',
    name: 'Mobile App',
    epics: [
      {
        summary: 'Offline mode',
        tasks: [
          ['Queue writes while offline', DOING, ['Retry with back-off']],
          ['Conflict banner', TODO, []],
        ],
      },
      {
        summary: 'Release 3.2',
        tasks: [
          ['Crash on rotation in settings', DOING, []],
          ['Store screenshots', DONE, []],
        ],
      },
    ],
  },
  {
    key: 'OPS',
    name: 'Operations',
    epics: [
      {
        summary: 'Monitoring',
        tasks: [
          ['Alert on queue depth', DOING, []],
          ['Dashboard for error rates', TODO, []],
        ],
      },
    ],
  },
]

export function jiraSeed(now = new Date(), { wholeToday = false } = {}) {
  const issues = []
  let id = 10000
  const updated = (n) => now.getTime() - n * 3_600_000
  const add = (key, summary, type, statusValue, parent, epicKey) => {
    id += 1
    const fields = {
      summary,
      status: statusValue,
      issuetype: { name: type, subtask: type === 'Sub-task' },
      priority: { name: type === 'Epic' ? 'Medium' : ['High', 'Medium', 'Low'][id % 3] },
      assignee: { accountId: DEMO_USER.accountId, displayName: DEMO_USER.fullName },
      project: { key: key.split('-')[0] },
    }
    if (parent)
      fields.parent = { key: parent.key, fields: { summary: parent.summary, issuetype: { name: parent.type } } }
    if (epicKey) fields.customfield_10014 = epicKey
    const issue = { id: String(id), key, updatedMs: updated(issues.length), fields }
    issues.push(issue)
    return { key, summary, type }
  }
  for (const project of PROJECTS) {
    let n = 0
    const next = () => `${project.key}-${(n += 1)}`
    for (const epic of project.epics) {
      const epicRef = add(next(), epic.summary, 'Epic', DOING, null, null)
      for (const [summary, taskStatus, subtasks] of epic.tasks) {
        const task = add(next(), summary, 'Task', taskStatus, epicRef, epicRef.key)
        for (const sub of subtasks) add(next(), sub, 'Sub-task', taskStatus === DONE ? DONE : DOING, task, null)
      }
    }
  }

  // Two weeks of working days: a morning and an afternoon of two or three entries each, on the
  // issues in progress; none on the weekend or on the free day, and today only up to now (with
  // `wholeToday`: today and tomorrow in full, whatever their weekday).
  const workable = issues.filter((issue) => issue.fields.issuetype.name !== 'Epic' && issue.fields.status !== TODO)
  const free = isoDay(freeDay(now))
  const worklogs = []
  const comments = ['Pairing with the team', 'Review feedback', 'First cut', 'Tests and clean-up', '', 'Investigation']
  for (let back = 14; back >= (wholeToday ? -1 : 0); back -= 1) {
    const day = localDay(now, back)
    const whole = wholeToday && back <= 0
    if (!whole && (day.getDay() === 0 || day.getDay() === 6 || isoDay(day) === free)) continue
    const blocks = [
      [9 * 60, [75, 90, 45]],
      [13 * 60, [120, 60, 90]],
    ]
    let pick = day.getDate()
    for (const [startMinute, lengths] of blocks) {
      let minute = startMinute + (pick % 3) * 5
      for (const length of lengths.slice(0, 2 + (pick % 2))) {
        const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, minute)
        if (!whole && start.getTime() + length * 60_000 > now.getTime()) break
        const issue = workable[pick % workable.length]
        worklogs.push({
          issue: issue.key,
          author: DEMO_USER.accountId,
          started: jiraTime(start),
          timeSpentSeconds: length * 60,
          ...(comments[pick % comments.length] ? { commentText: comments[pick % comments.length] } : {}),
        })
        pick += 5
        minute += length + 10
      }
    }
  }
  return {
    users: [
      {
        accountId: DEMO_USER.accountId,
        displayName: DEMO_USER.fullName,
        emailAddress: DEMO_USER.email,
        apiToken: DEMO_USER.jiraToken,
      },
    ],
    issues,
    worklogs,
  }
}

export function hostedSeed(jiraUrl, now = new Date()) {
  const stamp = new Date(now.getTime() - 30 * DAY_MS).toISOString()
  return {
    users: [{ id: DEMO_USER.id, email: DEMO_USER.email, password: DEMO_USER.password }],
    rows: {
      profiles: [{ id: DEMO_USER.id, full_name: DEMO_USER.fullName, phone: null, avatar_url: null, updated_at: stamp }],
      // Eight hours on Monday to Friday (bit 0 is Sunday).
      goals: [{ id: DEMO_USER.id, daily_hours: 8, working_days: 0b0111110, updated_at: stamp }],
      free_days: [{ user_id: DEMO_USER.id, day: isoDay(freeDay(now)) }],
    },
    credentials: { [DEMO_USER.id]: { atlassian_url: jiraUrl, email: DEMO_USER.email, token: DEMO_USER.jiraToken } },
  }
}

function main(argv) {
  const [what, ...rest] = argv
  if (what === 'jira' && rest.length === 1) {
    writeFileSync(rest[0], JSON.stringify(jiraSeed(), null, 1))
  } else if (what === 'hosted' && rest.length === 2 && /^http:\/\/127\.0\.0\.1:\d+$/.test(rest[0])) {
    writeFileSync(rest[1], JSON.stringify(hostedSeed(rest[0]), null, 1))
  } else {
    console.error('usage: seed.mjs jira OUT.json | seed.mjs hosted http://127.0.0.1:PORT OUT.json')
    process.exit(2)
  }
}

if (import.meta.url === `file://${process.argv[1]}`) main(process.argv.slice(2))
