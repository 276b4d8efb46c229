// The popover page: today's goal, the running timer, the browser's issues and the recent ones, each a
// click away from starting or switching the timer, and the footer.
import { ScrollArea, Stack } from '@mantine/core'
import { useEffect } from 'react'
import { hideTrayPopover, openMainWindow, quitApp } from '../shared/commands/client'
import { PopoverFooter, PopoverHeader, PopoverIssueRow, PopoverSection, TimerCard } from './components'
import { usePopoverActions, usePopoverModel, usePopoverRefresh } from './hooks'

// Window failures are the shell's to log; the popover carries on.
const ignore = () => {}

function open(view: string): void {
  openMainWindow(view)
    .then(() => hideTrayPopover())
    .catch(ignore)
}

export function TrayPopoverApp() {
  usePopoverRefresh()
  const model = usePopoverModel()
  const { timer } = model
  const actions = usePopoverActions({
    ticketlessSeconds: timer.isRunning && timer.issueKey === null ? timer.elapsedSeconds : null,
  })

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return
      event.preventDefault()
      hideTrayPopover().catch(ignore)
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])

  const active = model.activeBrowserIssue
  return (
    <Stack gap={10} h="100%" data-testid="tray-popover" style={{ minHeight: 0 }}>
      <PopoverHeader
        todayTotalSeconds={model.todayTotalSeconds}
        todayLiveSeconds={model.todayLiveSeconds}
        dailyGoalHours={model.dailyGoalHours}
        onOpen={open}
      />
      <TimerCard
        timer={timer}
        stopping={actions.stopping}
        onStop={() => {
          void actions.stop()
        }}
      />
      <ScrollArea style={{ flex: 1, minHeight: 0 }} type="auto" offsetScrollbars>
        <Stack gap={12}>
          {active && (
            <PopoverSection
              title={timer.isRunning ? 'Currently viewing another issue' : 'Currently viewing'}
              secondary={timer.isRunning && active.action === 'switch' ? 'Click issue to switch timer' : null}
            >
              <PopoverIssueRow
                row={active}
                onRun={(row) => {
                  void actions.runRow(row)
                }}
              />
            </PopoverSection>
          )}
          {model.otherBrowserIssues.length > 0 && (
            <PopoverSection title="Other browser tabs">
              {model.otherBrowserIssues.map((row) => (
                <PopoverIssueRow
                  key={row.issueKey}
                  row={row}
                  onRun={(r) => {
                    void actions.runRow(r)
                  }}
                />
              ))}
            </PopoverSection>
          )}
          {model.recentIssues.length > 0 && (
            <PopoverSection title="Recent">
              {model.recentIssues.map((row) => (
                <PopoverIssueRow
                  key={row.issueKey}
                  row={row}
                  onRun={(r) => {
                    void actions.runRow(r)
                  }}
                />
              ))}
            </PopoverSection>
          )}
        </Stack>
      </ScrollArea>
      <PopoverFooter
        onOpen={open}
        onQuit={() => {
          quitApp().catch(ignore)
        }}
      />
    </Stack>
  )
}
