import { act, renderHook, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { IssueDto } from '../../shared/bridge'
import { setUpDataLayer, tearDownDataLayer, type DataLayer } from '../../test-support/dataLayer'
import { liveSearchText } from './TicketOptionRow'
import {
  ASSIGNED_GROUP,
  FAVOURITES_GROUP,
  LIVE_SEARCH_KEY,
  isLiveSearchOption,
  useTicketSearch,
} from './useTicketSearch'

const ISSUES: IssueDto[] = [
  { issueKey: 'ABC-1', issueId: '10001', summary: 'abc first', statusCategory: 'indeterminate' },
  { issueKey: 'ABC-2', issueId: '10002', summary: 'abc second', statusCategory: 'new' },
  { issueKey: 'ABC-3', issueId: '10003', summary: 'abcd third', statusCategory: 'new' },
]
const LIVE_ONLY: IssueDto = { issueKey: 'JIRA-9', issueId: '90009', summary: 'found by Jira only' }

let layer: DataLayer | null = null

beforeEach(async () => {
  layer = await setUpDataLayer({ native: { issues: ISSUES } })
  // Jira's own search knows an issue the local cache does not.
  const invoke = layer.bridge.invoke
  layer.bridge.invoke = ((cmd, args) =>
    cmd === 'search_jira_issues' ? Promise.resolve([LIVE_ONLY]) : invoke(cmd, args)) as typeof invoke
})

afterEach(() => {
  tearDownDataLayer(layer)
  layer = null
})

const keys = (options: IssueDto[]) => options.map((o) => (isLiveSearchOption(o) ? 'LIVE' : o.issueKey))

describe('useTicketSearch', () => {
  it('with nothing typed lists the favourites first, then the assigned issues that are not favourites, grouped', async () => {
    await layer!.hosted.tables.favorites.add(layer!.userId, {
      issue_key: 'ABC-2',
      issue_id: '10002',
      summary: 'abc second',
    })
    const { result } = renderHook(() => useTicketSearch('  '), { wrapper: layer!.wrapper })
    await waitFor(() => expect(keys(result.current.options)).toEqual(['ABC-2', 'ABC-1', 'ABC-3']))
    const groups = result.current.options.map((o) => result.current.groupBy!(o))
    expect(groups).toEqual([FAVOURITES_GROUP, ASSIGNED_GROUP, ASSIGNED_GROUP])
    expect(result.current.favoriteKeys.has('ABC-2')).toBe(true)
  })

  it('while typing lists the cache matches and the live-search row last, ungrouped', async () => {
    const { result } = renderHook(() => useTicketSearch('abcd'), { wrapper: layer!.wrapper })
    await waitFor(() => expect(keys(result.current.options)).toEqual(['ABC-3', 'LIVE']))
    expect(result.current.groupBy).toBeUndefined()
    expect(result.current.options.at(-1)).toEqual({ issueKey: LIVE_SEARCH_KEY, issueId: '', summary: 'abcd' })
    expect(LIVE_SEARCH_KEY.charCodeAt(0)).toBe(0)
  })

  it('abc, then the live search, then abcd: the live results go and the row offers abcd again', async () => {
    const { result, rerender } = renderHook(({ text }) => useTicketSearch(text), {
      wrapper: layer!.wrapper,
      initialProps: { text: 'abc' },
    })
    await waitFor(() => expect(keys(result.current.options)).toEqual(['ABC-1', 'ABC-2', 'ABC-3', 'LIVE']))
    expect(liveSearchText(result.current.liveSearch)).toBe('Search “abc” in Jira')
    act(() => result.current.liveSearch.trigger())
    await waitFor(() => expect(keys(result.current.options)).toEqual(['JIRA-9', 'LIVE']))
    expect(result.current.liveSearch).toMatchObject({ active: true, loading: false, resultCount: 1 })
    expect(liveSearchText(result.current.liveSearch)).toBe('Jira: 1 result')

    rerender({ text: 'abcd' })
    await waitFor(() => expect(keys(result.current.options)).toEqual(['ABC-3', 'LIVE']))
    expect(result.current.liveSearch).toMatchObject({ active: false, resultCount: null, query: 'abcd' })
    expect(liveSearchText(result.current.liveSearch)).toBe('Search “abcd” in Jira')
  })

  it.each([
    [{ active: true, loading: true, resultCount: null, query: 'x' }, 'Searching Jira…'],
    [{ active: true, loading: false, resultCount: 0, query: 'x' }, 'Jira: 0 results'],
    [{ active: true, loading: false, resultCount: 3, query: 'x' }, 'Jira: 3 results'],
  ])('the live row of %j reads %s', (live, text) => expect(liveSearchText(live)).toBe(text))
})
