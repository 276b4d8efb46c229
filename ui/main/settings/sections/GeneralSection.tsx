// General: whether the time log shows the day timeline, how the add-entry form takes an entry's
// length, and how often Jira issues are re-indexed in the background. Local storage only; each
// change is announced to this page with a synthetic "storage" event, which its readers follow.
import { Divider, Group, NativeSelect, Radio, Stack, Text, Title } from '@mantine/core'
import { useState } from 'react'
import { writeLocalSetting } from '../../../shared/theme/appearance'
import { safeLocalStorage } from '../../../shared/theme/palettes'
import { readTimeInputMode, TIME_INPUT_MODE_KEY } from '../../day/useTimeInputMode'
import type { TimeInputMode } from '../../day/dayRules'
import { shortcutText } from '../../toolkit/views'
import { SHOW_TIMELINE_KEY } from '../../timelog/TimeLogView'
import { SettingsBlock, TimelineOptionCard } from '../cards'
import { REINDEX_INTERVALS, REINDEX_INTERVAL_KEY, storedReindexInterval, type ReindexInterval } from '../generalOptions'

function readShowTimeline(): boolean {
  try {
    return safeLocalStorage()?.getItem(SHOW_TIMELINE_KEY) !== 'false'
  } catch {
    return true
  }
}

export function GeneralSection() {
  const [showTimeline, setShowTimeline] = useState(readShowTimeline)
  const [inputMode, setInputMode] = useState<TimeInputMode>(readTimeInputMode)
  const [interval, setIntervalChoice] = useState<ReindexInterval>(() => storedReindexInterval(safeLocalStorage()))

  const chooseTimeline = (shown: boolean) => {
    setShowTimeline(shown)
    writeLocalSetting(SHOW_TIMELINE_KEY, shown ? 'true' : 'false')
  }
  const chooseInputMode = (value: string) => {
    const next: TimeInputMode = value === 'duration' ? 'duration' : 'endtime'
    setInputMode(next)
    writeLocalSetting(TIME_INPUT_MODE_KEY, next)
  }
  const chooseInterval = (value: string) => {
    const next = REINDEX_INTERVALS.find((option) => option.value === value)?.value
    if (!next) return
    setIntervalChoice(next)
    writeLocalSetting(REINDEX_INTERVAL_KEY, next)
  }

  return (
    <Stack gap="lg" pb="md">
      <Title order={3}>General</Title>
      <SettingsBlock title="Day timeline" description="Show or hide the visual day timeline above the entry rows.">
        <Group gap={10} grow role="group" aria-label="Day timeline">
          <TimelineOptionCard
            label="Visible"
            withTimeline
            selected={showTimeline}
            onClick={() => chooseTimeline(true)}
          />
          <TimelineOptionCard
            label="Hidden"
            withTimeline={false}
            selected={!showTimeline}
            onClick={() => chooseTimeline(false)}
          />
        </Group>
      </SettingsBlock>
      <Divider />
      <SettingsBlock
        title="Time input style"
        description="When adding an entry, choose whether you prefer to set an end time or a duration."
      >
        <Radio.Group name="time-input-mode" value={inputMode} onChange={chooseInputMode} aria-label="Time input style">
          <Stack gap={8}>
            <Radio value="endtime" label="End time — pick when the work ended" />
            <Radio value="duration" label="Duration — enter the number of minutes" />
          </Stack>
        </Radio.Group>
      </SettingsBlock>
      <Divider />
      <SettingsBlock
        title="Auto re-index interval"
        description="How often Jira issues are automatically re-indexed in the background."
      >
        <NativeSelect
          aria-label="Auto re-index interval"
          value={interval}
          onChange={(event) => chooseInterval(event.currentTarget.value)}
          data={REINDEX_INTERVALS.map((option) => ({ value: option.value, label: option.label }))}
        />
        <Text size="xs" c="var(--kv-text-secondary)">
          You can also re-index anytime by clicking the index icon in the sidebar or pressing {shortcutText('I')}.
        </Text>
      </SettingsBlock>
    </Stack>
  )
}
