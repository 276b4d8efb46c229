// The tracker's Start / Stop / Discard button and its six states (the first that applies wins):
// a closed ticket locks Start; a status check shows "Checking"; a stop in flight a spinner; Shift
// over a running timer's button offers "Discard"; a running timer "Stop"; otherwise "Start".
import { Button, Loader, Tooltip } from '@mantine/core'
import { IconLock, IconPlayerPlayFilled, IconPlayerStopFilled, IconTrash } from '@tabler/icons-react'
import { isIssueClosed } from '../../shared/query/entries'
import { useHoverTarget } from '../../shared/ui/useHoverTarget'
import { useShiftHeld } from '../toolkit/useShiftHeld'
import { useTracker } from './TrackerProvider'

export type ActionState = 'locked' | 'checking' | 'stopping' | 'discard' | 'stop' | 'start'

export function actionState({
  isRunning,
  isStopping,
  isCheckingStatus,
  closed,
  hasTicket,
  hovered,
  shift,
}: {
  isRunning: boolean
  isStopping: boolean
  isCheckingStatus: boolean
  closed: boolean
  hasTicket: boolean
  hovered: boolean
  shift: boolean
}): ActionState {
  if (!isRunning && hasTicket && closed) return 'locked'
  if (!isRunning && hasTicket && isCheckingStatus) return 'checking'
  if (isStopping) return 'stopping'
  if (isRunning && hovered && shift) return 'discard'
  if (isRunning) return 'stop'
  return 'start'
}

export function TrackerActionButton() {
  const tracker = useTracker()
  const shift = useShiftHeld()
  // A timer started or stopped elsewhere (the tray, another machine) changes the button under a
  // pointer that may be long gone.
  const { hovered, targetProps: hover } = useHoverTarget(tracker.isRunning)
  const ticket = tracker.selectedTicket
  const state = actionState({
    isRunning: tracker.isRunning,
    isStopping: tracker.isStopping,
    isCheckingStatus: tracker.isCheckingStatus,
    closed: ticket !== null && isIssueClosed(ticket),
    hasTicket: ticket !== null,
    hovered,
    shift,
  })
  const common = { fullWidth: true, h: 38, 'data-testid': 'tracker-action', 'data-state': state, ...hover }

  switch (state) {
    case 'locked':
      return (
        <Tooltip label="This ticket is in final status">
          <span style={{ display: 'block' }} {...hover}>
            <Button {...common} color="neutral" variant="light" disabled leftSection={<IconLock size={14} />}>
              Start
            </Button>
          </span>
        </Tooltip>
      )
    case 'checking':
      return (
        <Tooltip label="Checking ticket status…">
          <span style={{ display: 'block' }}>
            <Button {...common} color="neutral" variant="light" disabled leftSection={<Loader size={12} />}>
              Checking
            </Button>
          </span>
        </Tooltip>
      )
    case 'stopping':
      return (
        <Button {...common} color="danger" disabled aria-label="Stopping">
          <Loader size={14} color="currentColor" />
        </Button>
      )
    case 'discard':
      return (
        <Tooltip label="Record will not be saved" opened>
          <Button
            {...common}
            color="warning"
            leftSection={<IconTrash size={14} />}
            onClick={() => {
              void tracker.handleDiscard()
            }}
          >
            Discard
          </Button>
        </Tooltip>
      )
    case 'stop':
      return (
        <Tooltip label="Hold ⇧ + click to discard" opened={hovered}>
          <Button
            {...common}
            color="danger"
            leftSection={<IconPlayerStopFilled size={14} />}
            onClick={(event) => {
              if (event.shiftKey) void tracker.handleDiscard()
              else void tracker.handleStop()
            }}
          >
            Stop
          </Button>
        </Tooltip>
      )
    case 'start':
      return (
        <Button
          {...common}
          leftSection={<IconPlayerPlayFilled size={14} />}
          onClick={() => {
            void tracker.handleStart()
          }}
        >
          Start
        </Button>
      )
  }
}
