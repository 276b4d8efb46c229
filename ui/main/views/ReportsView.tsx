// Reports of booked time; the view lives with its figures and export in ../reports.
export { ReportsView } from '../reports/ReportsView'
