import { describe, expect, it } from 'vitest'
import { initErrorReporting, scrubBreadcrumb, stripSecretParameters } from './errorReporting'

describe('breadcrumb scrub', () => {
  const crumb = (url: string) => ({ data: { url, request_body: '{"a":1}', response_body: '{"b":2}' } })

  it.each([
    ['https://x.atlassian.net/rest/api/3/worklog/list', false],
    ['https://x.atlassian.net/REST/API/3/myself', false],
    ['https://x.atlassian.net/rest/api/3/issue/KV-1', false],
    ['https://x.atlassian.net/rest/api/3/search/jql', true],
    ['https://hosted.example/auth/v1/token?grant_type=password', false],
    ['https://hosted.example/rest/v1/rpc/get_jira_credentials', false],
    ['https://hosted.example/rest/v1/drafts', true],
  ])('%s keeps its bodies: %s', (url, kept) => {
    const result = scrubBreadcrumb(crumb(url))
    expect('request_body' in result.data).toBe(kept)
    expect('response_body' in result.data).toBe(kept)
  })

  it('keeps breadcrumbs without a URL unchanged', () => {
    const plain = { message: 'clicked', data: { other: 1 } }
    expect(scrubBreadcrumb(plain)).toEqual({ message: 'clicked', data: { other: 1 } })
  })

  it.each([
    [
      'http://127.0.0.1:27420/auth/callback?code=abc&state=1',
      'http://127.0.0.1:27420/auth/callback?code=[Filtered]&state=1',
    ],
    [
      'https://h.example/x#access_token=t1&refresh_token=t2&type=bearer',
      'https://h.example/x#access_token=[Filtered]&refresh_token=[Filtered]&type=bearer',
    ],
    ['https://h.example/rest/v1/t?apikey=k&select=*', 'https://h.example/rest/v1/t?apikey=[Filtered]&select=*'],
    ['https://h.example/plain?q=1', 'https://h.example/plain?q=1'],
    [
      'https://h.example/auth/v1/verify?token_hash=abc&type=recovery',
      'https://h.example/auth/v1/verify?token_hash=[Filtered]&type=recovery',
    ],
    [
      'https://h.example/cb#provider_token=p1&id_token=i1&expires_in=3600',
      'https://h.example/cb#provider_token=[Filtered]&id_token=[Filtered]&expires_in=3600',
    ],
    [
      'https://h.example/x?session=eyJhbGciOiJI.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2QT4',
      'https://h.example/x?session=[Filtered]',
    ],
    ['https://h.example/x?v=1.2.3&page=2', 'https://h.example/x?v=1.2.3&page=2'],
  ])('blanks secret query parameters of %s', (url, cleaned) => expect(stripSecretParameters(url)).toBe(cleaned))

  it("cleans both ends of a navigation breadcrumb and drops the bodies of the vault's write", () => {
    const navigation = scrubBreadcrumb({
      category: 'navigation',
      data: { from: '/index.html', to: '/index.html#access_token=t&type=bearer' },
    })
    expect(navigation.data).toEqual({ from: '/index.html', to: '/index.html#access_token=[Filtered]&type=bearer' })
    const vault = scrubBreadcrumb(crumb('https://hosted.example/rest/v1/rpc/upsert_jira_credentials'))
    expect(vault.data).toEqual({ url: 'https://hosted.example/rest/v1/rpc/upsert_jira_credentials' })
  })
})

describe('initErrorReporting', () => {
  it('starts once with the release, environment, sample rate and scrub, and not again', async () => {
    const Sentry = await import('@sentry/react')
    expect(initErrorReporting('https://public@127.0.0.1:9/1')).toBe(true)
    expect(initErrorReporting('https://public@127.0.0.1:9/2')).toBe(false)
    const options = Sentry.getClient()?.getOptions()
    expect(options?.dsn).toBe('https://public@127.0.0.1:9/1')
    expect(options?.release).toBe(__KOLVEX_VERSION__)
    expect(options?.environment).toBe('production')
    expect(options?.tracesSampleRate).toBe(0.1)
    expect(options?.dataCollection).toEqual({ userInfo: false, cookies: false, httpHeaders: false, httpBodies: [] })
    const kept = options?.beforeBreadcrumb?.({
      data: { url: 'https://x/rest/api/3/worklog?code=1', request_body: 'b' },
    })
    expect(kept).toEqual({ data: { url: 'https://x/rest/api/3/worklog?code=[Filtered]' } })
    await Sentry.close(0)
  })
})
