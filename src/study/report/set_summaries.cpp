// What the report works out from a gathered study before it writes: one
// call, so that every caller of gatherReportStudy gets the same tables.
#include "study/report/report_study.h"
#include "study/results/set_direction.h"
#include "study/results/set_order.h"
#include "study/results/set_qvalues.h"
#include "study/report/study_contrast.h"

void describeSetResults(ReportStudy& study) {
  computeSetQValues(study);
  describeContrast(study, study.contrast);
  computeSetDirections(study, study.direction);
  rankSetRows(study, SetRanking::byLS, study.listOrder);
}
