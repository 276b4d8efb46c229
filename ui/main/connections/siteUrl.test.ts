import { describe, expect, it } from 'vitest'
import { deriveSiteUrl, jiraAddressProblem } from './siteUrl'

describe('deriveSiteUrl', () => {
  it.each([
    ['x@acme.co.uk', '', 'https://acme.atlassian.net'],
    ['ada@Acme.com', '', 'https://acme.atlassian.net'],
    ['ada@acme.com', 'https://typed.example.com', 'https://typed.example.com'],
    ['no-at-sign', '', ''],
    ['a@b@corp-1.io', '', 'https://corp-1.atlassian.net'],
    // Only [a-z0-9-] of the label survives: nothing can add a host, a port, a path or a user part.
    ['ada@evil.com/x', '', 'https://evil.atlassian.net'],
    ['ada@ev:il', '', 'https://evil.atlassian.net'],
    ['ada@a#b?c', '', 'https://abc.atlassian.net'],
    ['ada@x y%2f', '', 'https://xy2f.atlassian.net'],
    ['ada@attacker.com:1@evil', '', 'https://evil.atlassian.net'],
    ['ada@', '', ''],
    ['ada@.acme.com', '', ''],
    ['ada@ácme.cz', '', 'https://cme.atlassian.net'],
  ])('%s with %j gives %j', (email, baseUrl, expected) => {
    expect(deriveSiteUrl(email, baseUrl)).toBe(expected)
  })
})

describe('jiraAddressProblem', () => {
  it.each([
    ['https://acme.atlassian.net', null],
    ['https://jira.example.com:8443/jira', null],
    ['http://127.0.0.1:41234', null],
    ['http://127.1.2.3', null],
    ['http://localhost:8080', null],
    ['http://[::1]:9000', null],
    ['http://acme.atlassian.net', 'The Jira address must use https:// (plain http:// only for this computer)'],
    ['http://127.0.0.1.evil.com', 'The Jira address must use https:// (plain http:// only for this computer)'],
    ['http://localhost.evil.com', 'The Jira address must use https:// (plain http:// only for this computer)'],
    ['ftp://acme.atlassian.net', 'The Jira address must be a complete https:// address'],
    ['acme.atlassian.net', 'The Jira address must be a complete https:// address'],
    ['', 'The Jira address must be a complete https:// address'],
    ['https://user:pw@acme.atlassian.net', 'The Jira address must not contain a user name or password'],
  ])('%j: %j', (address, problem) => {
    expect(jiraAddressProblem(address)).toBe(problem)
  })
})
