// What the report works out from a gathered study before it writes: one
// call, so that every caller of gatherReportStudy gets the same tables.
#include "app/report/report_study.h"
#include "app/report/set_direction.h"
#include "app/report/set_order.h"
#include "app/report/set_qvalues.h"
#include "app/report/study_contrast.h"

void describeSetResults(ReportStudy& study) {
  computeSetQValues(study);
  describeContrast(study, study.contrast);
  computeSetDirections(study, study.direction);
  rankSetRows(study, SetRanking::byLS, study.listOrder);
}
