// The day timeline: the card the time log shows above a single day's rows, and its pure layout.
export { DayTimeline, type DayTimelineProps } from './DayTimeline'
export type { TimelineChange, TimelineCluster, FreeInterval } from './layout'
