// The time log view the shell shows; built in main/timelog.
export { TimeLogView, type TimeLogViewProps } from '../timelog/TimeLogView'
