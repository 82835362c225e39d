#pragma once

// The whole public interface of lumo.

#include <kovi/bandwidth_estimator.h>
#include <kovi/call.h>
#include <kovi/fec_config.h>
#include <kovi/rtx_config.h>
#include <kovi/sender_report.h>
#include <kovi/twcc_feedback_generator.h>
#include <lumo/adjustment_policy.h>
#include <lumo/bandwidth_controller.h>
#include <lumo/bandwidth_evaluator.h>
#include <lumo/bandwidth_state.h>
#include <lumo/evaluator_metrics.h>
#include <lumo/evaluator_params.h>
#include <lumo/evaluator_sink.h>
#include <lumo/feedback_generator.h>
#include <lumo/freshapi_controller.h>
#include <lumo/group_key.h>
#include <lumo/init.h>
#include <lumo/kovi_result.h>
#include <lumo/media_service.h>
#include <lumo/network_metric.h>
#include <lumo/network_monitor.h>
#include <lumo/network_warn.h>
#include <lumo/qos_options.h>
#include <lumo/qos_viz.h>
#include <lumo/receiver.h>
#include <lumo/timer_fact.h>
