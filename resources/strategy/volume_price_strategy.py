"""量价启动确定性策略。

策略目标：
- 识别“信号启动”：趋势从整理进入可观察状态。
- 识别“量价齐升”：价格、成交量、收盘位置同步确认。
- 输出“买入确定性”：趋势结构、启动强度、量价确认和风险扣分的综合评分。

回测口径由客户端统一控制：当日收盘确认，下一交易日开盘成交。
"""

DEFAULT_PARAMETERS = {
    "min_history": 45,
    "volume_start_ratio": 1.02,
    "volume_confirm_ratio": 1.22,
    "breakout_risk_tolerance": 18.0,
    "breakout_watch_weight": 0.72,
    "max_price_bias_ma5": 0.12,
    "min_close_position": 0.48,
    "starter_score": 56.0,
    "early_buy_score": 60.0,
    "buy_score": 68.0,
    "strong_score": 80.0,
    "trend_follow_score": 66.0,
    "stop_loss_pct": 0.10,
    "take_profit_pct": 0.0,
    "base_target_weight": 0.98,
    "strong_target_weight": 1.0,
    "startup_target_weight": 0.86,
    "early_target_weight": 0.68,
    "trend_follow_weight": 0.95,
    "trend_hold_drawdown_pct": 0.22,
    "profit_protect_drawdown_pct": 0.22,
    "min_holding_days": 3,
    "trend_follow_min_return20": 0.035,
    "trend_follow_min_return60": 0.06,
    "trend_follow_max_return20": 0.42,
    "leader_score_min": 6.0,
    "weak_entry_penalty": 16.0,
}

TAG_SEPARATOR = "、"


def initialize(context):
    for key, value in DEFAULT_PARAMETERS.items():
        if key not in context.parameters:
            context.parameters[key] = value


def to_number(value):
    if value is None or isinstance(value, bool):
        return None
    try:
        number = float(value)
    except (TypeError, ValueError):
        return None
    if number != number:
        return None
    return number


def param(params, key):
    number = to_number(params.get(key))
    return DEFAULT_PARAMETERS[key] if number is None else number


def series(bars, key):
    return [to_number(bar.get(key)) if isinstance(bar, dict) else None for bar in bars]


def moving_average(values, window):
    if window < 1 or len(values) < window:
        return None
    tail = values[len(values) - window:]
    if any(value is None for value in tail):
        return None
    return sum(tail) / window


def present(values):
    return [value for value in values if value is not None]


def ema(values, window):
    alpha = 2.0 / (window + 1)
    result = []
    for value in values:
        result.append(value if not result else alpha * value + (1 - alpha) * result[-1])
    return result


def macd(closes):
    fast = ema(closes, 12)
    slow = ema(closes, 26)
    dif = [a - b for a, b in zip(fast, slow)]
    dea = ema(dif, 9)
    hist = [(a - b) * 2 for a, b in zip(dif, dea)]
    return dif[-1], dea[-1], hist[-1], hist[-2] if len(hist) > 1 else hist[-1]


def kdj(highs, lows, closes):
    k = 50.0
    d = 50.0
    k_prev = k
    d_prev = d
    for i in range(len(closes)):
        start = max(0, i - 8)
        highest = max(highs[start:i + 1])
        lowest = min(lows[start:i + 1])
        rsv = 50.0 if highest == lowest else (closes[i] - lowest) / (highest - lowest) * 100
        k_prev = k
        d_prev = d
        k = (2 * k + rsv) / 3
        d = (2 * d + k) / 3
    return k, d, k_prev, d_prev


def past_return(closes, close, bars_back):
    if len(closes) <= bars_back:
        return 0.0
    base = closes[-1 - bars_back]
    if base is None or base <= 0:
        return 0.0
    return close / base - 1


def ratio_or_zero(numerator, denominator):
    if numerator is None or denominator is None or denominator <= 0:
        return 0.0
    return numerator / denominator


def amount_ratio_of(amounts):
    prior = amounts[-21:-1]
    if len(prior) < 20 or any(value is None for value in prior) or amounts[-1] is None:
        return 0.0
    return ratio_or_zero(amounts[-1], sum(prior) / 20)


def indicators(bars, params):
    closes = series(bars, "close")
    highs = series(bars, "high")
    lows = series(bars, "low")
    volumes = series(bars, "volume")
    amounts = series(bars, "amount")
    count = len(closes)
    if count < param(params, "min_history") or count < 2:
        return None
    if (any(value is None for value in closes[-60:]) or any(value is None for value in highs[-20:])
            or any(value is None for value in lows[-20:])
            or any(value is None for value in volumes[-25:])):
        return None
    close = closes[-1]
    long_window = 60 if count >= 60 else max(30, count - 1)
    before = closes[:-1]
    prev_window = min(long_window, max(1, count - 1))
    kdj_rows = [(h, l, c) for h, l, c in zip(highs, lows, closes)
                if h is not None and l is not None and c is not None]
    k, d, k_prev, d_prev = kdj([row[0] for row in kdj_rows], [row[1] for row in kdj_rows],
                               [row[2] for row in kdj_rows])
    dif, dea, hist, hist_prev = macd(present(closes))
    if count >= 61:
        high60 = max(present(highs[-61:-1]) or [0.0])
        low60 = min(present(lows[-61:-1]) or [0.0])
    else:
        high60 = max(present(highs[-21:-1]) or [0.0])
        low60 = min(present(lows[-21:-1]) or [0.0])
    high = highs[-1]
    low = lows[-1]
    open_price = to_number(bars[-1].get("open"))
    if open_price is None:
        open_price = close
    volume_ma20 = moving_average(volumes[:-1], 20)
    record = {
        "close": close,
        "prev_close": closes[-2],
        "ma5": moving_average(closes, 5),
        "ma10": moving_average(closes, 10),
        "ma20": moving_average(closes, 20),
        "ma60": moving_average(closes, long_window),
        "prev_ma5": moving_average(before, 5),
        "prev_ma10": moving_average(before, 10),
        "prev_ma20": moving_average(before, 20),
        "prev_ma60": moving_average(before, prev_window),
        "volume_ma5": moving_average(volumes, 5),
        "volume_ma20": volume_ma20,
        "volume_ratio": ratio_or_zero(volumes[-1], volume_ma20),
        "amount_ratio": amount_ratio_of(amounts),
        "macd_dif": dif,
        "macd_dea": dea,
        "macd_hist": hist,
        "macd_hist_prev": hist_prev,
        "k": k,
        "d": d,
        "k_prev": k_prev,
        "d_prev": d_prev,
        "break_high10": close > max(highs[-11:-1]),
        "break_high20": close > max(highs[-21:-1]),
        "close_position": 0.5 if high == low else (close - low) / (high - low),
        "return_3": past_return(closes, close, 3),
        "return_5": past_return(closes, close, 5),
        "return_20": past_return(closes, close, 20),
        "return_60": past_return(closes, close, 60),
        "close_to_high60": ratio_or_zero(close, high60),
        "range_position60": ((close - low60) / (high60 - low60)
                             if high60 and low60 and high60 > low60 else 0.5),
        "upper_shadow": (high - max(close, open_price)) / close if close > 0 else 0.0,
    }
    record["change_pct"] = close / closes[-2] - 1 if closes[-2] is not None and closes[-2] > 0 else 0.0
    record["return_120"] = (past_return(closes, close, 120)
                            if count > 120 and closes[-121] is not None and closes[-121] > 0
                            else record["return_60"])
    record["long_upper_shadow"] = record["upper_shadow"] >= 0.045 and record["volume_ratio"] >= 1.8
    record["price_bias_ma5"] = close / record["ma5"] - 1 if record["ma5"] and record["ma5"] > 0 else 0.0
    record["ma20_slope"] = ratio_or_zero(record["ma20"], record["prev_ma20"]) - 1 if record["prev_ma20"] and record["prev_ma20"] > 0 else 0.0
    record["ma60_slope"] = ratio_or_zero(record["ma60"], record["prev_ma60"]) - 1 if record["prev_ma60"] and record["prev_ma60"] > 0 else 0.0
    return record


def tally(rows, fallback):
    score = 0.0
    tags = []
    for passed, points, tag in rows:
        if passed:
            score += points
            tags.append(tag)
    return score, TAG_SEPARATOR.join(tags) if tags else fallback


def trend_score(r):
    above_long = r["ma20"] > r["ma60"]
    rows = [
        (r["close"] > r["ma10"], 4, "收盘站上MA10"),
        (r["close"] > r["ma20"], 7, "收盘站上MA20"),
        (above_long, 8, "MA20高于MA60"),
        (not above_long and r["ma20"] >= r["ma60"] * 0.985, 4, "MA20接近MA60，趋势修复中"),
        (r["ma20_slope"] >= 0, 4, "MA20斜率向上"),
        (r["ma5"] > r["ma20"], 4, "MA5高于MA20"),
        (r["ma5"] > r["ma10"] > r["ma20"], 8, "短中期均线多头"),
        (r["close"] > r["ma60"], 5, "价格位于MA60上方"),
        (r["break_high20"], 4, "突破20日高点"),
    ]
    score, detail = tally(rows, "趋势结构未达标")
    return min(score, 32.0), detail


def start_score(r):
    dif, dea, hist, hist_prev = r["macd_dif"], r["macd_dea"], r["macd_hist"], r["macd_hist_prev"]
    change = r["change_pct"]
    rows = [
        (dif > dea and hist > 0, 8, "MACD红柱"),
        (hist > hist_prev, 6, "MACD柱体扩大"),
        (dif > dea and hist > hist_prev, 4, "MACD动能改善"),
        (r["k"] > r["d"] and r["k"] >= 45, 7, "KDJ金叉并进入强势区"),
        (r["k_prev"] <= r["d_prev"] and r["k"] > r["d"], 4, "KDJ今日金叉"),
        (0.005 <= change <= 0.085, 6, "涨幅处于启动区"),
        (r["close"] > r["ma5"] and change >= 0.018, 5, "止跌反包站回MA5"),
        (r["return_3"] >= 0.04 and r["volume_ratio"] >= 0.95, 4, "三日放量转强"),
        (r["return_5"] >= 0.035 and r["close"] >= r["ma10"] and r["volume_ratio"] >= 0.90, 4,
         "五日趋势启动"),
        (r["return_20"] > -0.08 and r["close"] >= r["ma20"] and r["ma20_slope"] >= -0.003, 3,
         "20日结构未破坏"),
        (r["break_high10"] and not r["break_high20"], 3, "突破10日高点"),
        (r["break_high20"], 4, "突破平台高点"),
    ]
    score, detail = tally(rows, "启动条件不足")
    return min(score, 35.0), detail


def volume_score(r, params):
    ratio = r["volume_ratio"]
    rows = [
        (ratio >= param(params, "volume_start_ratio"), 8, "量比{:.2f}达到启动阈值".format(ratio)),
        (ratio >= param(params, "volume_confirm_ratio"), 6, "量比达到确认阈值"),
        (ratio >= 0.95 and r["change_pct"] >= 0.018, 4, "放量阳线启动"),
        (r["volume_ma5"] >= r["volume_ma20"] * 0.95, 5, "5日量线接近或高于20日量线"),
        (r["amount_ratio"] >= 1.05, 4, "成交额同步放大"),
        (ratio >= 0.85 and r["amount_ratio"] >= 1.10 and r["change_pct"] >= 0, 3, "成交额先于成交量放大"),
        (r["close_position"] >= param(params, "min_close_position"), 6, "收盘位置靠近日内高位"),
    ]
    score, detail = tally(rows, "量价未形成共振")
    return min(score, 31.0), detail


def risk_penalty(r, params):
    rows = [
        (r["price_bias_ma5"] > param(params, "max_price_bias_ma5"), 8, "偏离MA5过高"),
        (r["upper_shadow"] >= 0.045 and r["volume_ratio"] >= 1.8, 8, "放量长上影"),
        (r["change_pct"] >= 0.098, 6, "接近涨停追高"),
        (r["close"] < r["ma20"], 10, "跌破MA20"),
        (r["close"] < r["ma60"] and r["ma20"] < r["ma60"] * 0.99, 10, "中期趋势未修复"),
        (r["change_pct"] < -0.012 and r["volume_ratio"] >= 1.05, 8, "放量下跌"),
        (r["close_position"] < 0.35 and r["volume_ratio"] >= 1.20, 7, "放量但收盘靠低位"),
    ]
    return tally(rows, "无明显过热或破位风险")


def early_breakout(r, params):
    close = r["close"]
    above_ma20 = close >= r["ma20"] * 0.998
    above_ma10 = close >= r["ma10"] * 0.995
    above_ma5 = close >= r["ma5"] * 0.995
    reclaim_ma20 = r["prev_close"] <= r["prev_ma20"] * 1.002 and close >= r["ma20"] * 0.998
    reclaim_short_ma = ((r["prev_close"] <= r["prev_ma5"] * 1.002 and above_ma5)
                        or (r["prev_close"] <= r["prev_ma10"] * 1.002 and above_ma10))
    ma5_recover = (r["ma5"] >= r["ma10"] * 0.99 or r["ma5"] >= r["ma20"] * 0.99
                   or (bool(r["prev_ma5"]) and r["ma5"] >= r["prev_ma5"] * 0.998))
    momentum_turn = (r["macd_hist"] > r["macd_hist_prev"]
                     and (r["macd_dif"] > r["macd_dea"] or r["macd_hist"] > 0))
    kdj_turn = r["k"] > r["d"] and r["k"] >= 45
    volume_ready = (r["volume_ratio"] >= param(params, "volume_start_ratio") or r["amount_ratio"] >= 1.03
                    or r["volume_ma5"] >= r["volume_ma20"] * 0.92)
    close_strong = r["close_position"] >= max(0.45, param(params, "min_close_position") - 0.05)
    price_push = r["change_pct"] >= 0.004 or r["break_high20"]
    rows = [
        (above_ma20, 1.4, "重新站上MA20"),
        (above_ma10, 1.0, "站上MA10"),
        (above_ma5, 0.8, "站上MA5"),
        (reclaim_ma20, 1.8, "回踩后收复MA20"),
        (reclaim_short_ma, 1.2, "短线均线收复"),
        (ma5_recover, 1.0, "短线均线修复"),
        (momentum_turn, 1.8, "MACD动能转强"),
        (kdj_turn, 1.1, "KDJ强于D线"),
        (volume_ready, 1.4, "量能开始配合"),
        (close_strong, 0.8, "收盘位置不弱"),
        (price_push, 1.0, "价格向上推进"),
        (r["break_high20"], 1.4, "突破20日平台"),
    ]
    score, detail = tally(rows, "尚未形成回踩突破启动")
    structure_ready = ((above_ma20 or r["break_high20"])
                       and (above_ma10 or above_ma5 or reclaim_short_ma))
    passed = (score >= 6.8 and structure_ready and (momentum_turn or kdj_turn) and volume_ready
              and close_strong and price_push)
    return passed, detail, min(score, 12.0)


def entry_quality(r, params, early_passed):
    close = r["close"]
    breakout = r["break_high20"] or early_passed
    trend_ready = (close >= r["ma20"] * 0.998 and (r["ma20"] >= r["ma60"] * 0.985 or breakout)
                   and (r["ma20_slope"] >= -0.004 or breakout))
    momentum_ready = (r["macd_hist"] >= r["macd_hist_prev"] or r["macd_dif"] > r["macd_dea"]
                      or r["k"] > r["d"])
    volume_ready = (r["volume_ratio"] >= param(params, "volume_start_ratio") or r["amount_ratio"] >= 1.10
                    or (r["volume_ratio"] >= 0.92 and r["change_pct"] >= 0.012))
    weak_close = r["close_position"] < 0.38 and r["volume_ratio"] >= 1.15
    down_volume = r["change_pct"] < -0.006 and r["volume_ratio"] >= 1.05
    tags = [
        "趋势结构可交易" if trend_ready else "趋势结构未完全修复",
        "动能未转弱" if momentum_ready else "MACD/KDJ动能不足",
        "量能达到观察要求" if volume_ready else "量能配合不足",
    ]
    if weak_close:
        tags.append("放量但收盘位置偏弱")
    if down_volume:
        tags.append("放量下跌日不追入")
    passed = trend_ready and momentum_ready and volume_ready and not weak_close and not down_volume
    return passed, TAG_SEPARATOR.join(tags)


def leader_score(r):
    score = 0.0
    tags = []
    rows = [
        [(r["return_60"] >= 0.12, 6, "60日涨幅强"), (r["return_60"] >= 0.04, 3, "60日相对走强"),
         (r["return_60"] <= -0.10, -5, "60日趋势偏弱")],
        [(r["return_120"] >= 0.22, 6, "120日主升趋势"), (r["return_120"] >= 0.08, 3, "120日趋势改善"),
         (r["return_120"] <= -0.14, -4, "120日仍在下行")],
        [(r["close_to_high60"] >= 0.94, 4, "价格贴近60日高位"),
         (r["close_to_high60"] <= 0.78, -5, "距离60日高位较远")],
        [(r["range_position60"] >= 0.68, 2.5, "位于60日区间上沿"),
         (r["range_position60"] <= 0.35, -2.5, "仍处60日区间下沿")],
        [(r["ma20"] >= r["ma60"] and r["ma20_slope"] >= 0 and r["ma60_slope"] >= -0.002, 3.5,
          "中期均线结构健康")],
        [(r["break_high20"], 2.5, "正在突破20日平台")],
        [(r["volume_ma5"] >= r["volume_ma20"] * 0.95 and r["amount_ratio"] >= 0.90, 1.5,
          "量能没有明显萎缩")],
    ]
    for choices in rows:
        for passed, points, tag in choices:
            if passed:
                score += points
                tags.append(tag)
                break
    score = min(max(score, -14.0), 24.0)
    return score, TAG_SEPARATOR.join(tags) if tags else "相对强度未形成优势"


def trend_follow(r, params):
    close = r["close"]
    trend_stack = (close >= r["ma10"] * 0.995 and close >= r["ma20"] * 0.995
                   and (r["ma20"] >= r["ma60"] * 0.995
                        or (close >= r["ma60"] and r["ma20_slope"] >= -0.0015)))
    slope_ok = r["ma20_slope"] >= -0.0015
    momentum_ok = r["macd_hist"] >= 0 or r["macd_hist"] >= r["macd_hist_prev"] or r["k"] >= r["d"]
    volume_ok = (r["volume_ratio"] >= 0.78 or r["volume_ma5"] >= r["volume_ma20"] * 0.82
                 or r["amount_ratio"] >= 0.92)
    progress_ok = (r["return_20"] >= param(params, "trend_follow_min_return20") or r["return_5"] >= 0.025
                   or r["break_high10"] or r["break_high20"])
    leadership_ok = (r["return_60"] >= param(params, "trend_follow_min_return60")
                     or r["return_120"] >= 0.12 or r["close_to_high60"] >= 0.93 or r["break_high20"])
    close_ok = r["close_position"] >= 0.42 or r["change_pct"] >= 0.01
    not_overheat = (r["return_20"] <= param(params, "trend_follow_max_return20")
                    and r["price_bias_ma5"] <= param(params, "max_price_bias_ma5")
                    and not r["long_upper_shadow"])
    rows = [
        (trend_stack, 3.2, "均线趋势保持向上"),
        (slope_ok, 1.6, "MA20斜率未转弱"),
        (momentum_ok, 2.2, "MACD/KDJ动能仍可承接"),
        (volume_ok, 1.8, "量能未明显衰退"),
        (progress_ok, 2.0, "20日/5日趋势仍有推进"),
        (leadership_ok, 2.0, "阶段相对强度达标"),
        (close_ok, 1.2, "收盘位置未失控"),
        (not_overheat, 2.0, "短线不过热"),
    ]
    score, detail = tally(rows, "趋势续航条件不足")
    score = min(score, 16.0)
    passed = (score >= 9.2 and trend_stack and momentum_ok and volume_ok and progress_ok
              and leadership_ok and close_ok and not_overheat)
    return passed, detail, score


def weak_entry(r, leader, early_passed, follow_passed):
    close = r["close"]
    severe_downtrend = (close < r["ma60"] * 0.98 and r["ma20"] < r["ma60"] * 0.985
                        and r["return_60"] < -0.06 and not r["break_high20"])
    far_from_leader = (r["close_to_high60"] < 0.80 and r["range_position60"] < 0.45
                       and r["return_20"] <= 0.035)
    weak_momentum = r["macd_hist"] < 0 and r["k"] < r["d"] and not r["break_high20"]
    tags = []
    if severe_downtrend:
        tags.append("60日趋势仍在下行，先过滤追买")
    if far_from_leader:
        tags.append("价格仍远离阶段高位")
    if weak_momentum:
        tags.append("MACD/KDJ 尚未转强")
    weak = (severe_downtrend or (far_from_leader and weak_momentum)
            or (leader <= -6 and not early_passed and not follow_passed))
    if early_passed or r["break_high20"]:
        weak = False
        tags.append("突破/收复信号覆盖弱势过滤")
    return weak, TAG_SEPARATOR.join(tags) if tags else "未触发弱势入场过滤"


def trend_intact(r, position_return):
    trend_ok = (r["close"] >= r["ma20"] * 0.965
                and (r["ma20"] >= r["ma60"] * 0.99 or r["close"] >= r["ma60"] * 0.985)
                and r["ma20_slope"] >= -0.006)
    momentum_ok = (r["macd_hist"] >= r["macd_hist_prev"] or r["macd_dif"] > r["macd_dea"]
                   or r["k"] >= r["d"] - 5)
    sell_pressure = (r["change_pct"] < -0.025 and r["volume_ratio"] >= 1.35
                     and r["close_position"] < 0.35)
    tags = [
        "中期趋势未破坏" if trend_ok else "中期趋势开始破坏",
        "动能未完全转空" if momentum_ok else "动能转弱",
    ]
    if position_return >= 0.12:
        tags.append("持仓仍有利润垫")
    if sell_pressure:
        tags.append("放量下杀压力较大")
    intact = trend_ok and (momentum_ok or position_return >= 0.12) and not sell_pressure
    return intact, TAG_SEPARATOR.join(tags)


def make_signal(ticker, action, reason, confidence, level, factors, weight, prices):
    confidence = float(min(max(confidence, 0.0), 99.0))
    signal = {
        "ticker": ticker,
        "action": action,
        "reason": reason,
        "confidence": confidence,
        "score": confidence,
        "signal_level": level,
        "factors": factors,
        "target_weight": weight,
    }
    for key, value in prices:
        signal[key] = max(0.01, value) if key == "stop_loss" else value
    return signal


def factor(name, passed, score, detail):
    return {"name": name, "passed": bool(passed), "score": round(score, 2), "detail": detail}


def exit_decision(r, params, position, certainty, leader, held):
    close = r["close"]
    high = to_number(position.get("highest")) or close
    entry_price = to_number(position.get("entry_price"))
    if entry_price is None:
        entry_price = to_number(position.get("entryPrice"))
    entry_price = entry_price or 0.0
    position_return = close / entry_price - 1 if entry_price > 0 else 0.0
    known = position.get("holdingDaysKnown") is True
    holding_days = to_number(position.get("holdingDays")) if known else 999
    if holding_days is None:
        holding_days = 999
    drawdown = 1 - close / high if high > 0 else 0.0
    intact, intact_detail = trend_intact(r, position_return)
    strong_hold = intact and (leader >= param(params, "leader_score_min") or position_return >= 0.12
                              or r["close_to_high60"] >= 0.92)
    major_break = close < r["ma60"] and r["ma20"] < r["ma60"] * 0.995
    hist, hist_prev, k, d = r["macd_hist"], r["macd_hist_prev"], r["k"], r["d"]
    below_ma20 = close < r["ma20"] * (0.965 if intact else 0.985) and hist < 0 and k < d
    momentum_exit = (hist < 0 and hist < hist_prev and k < d and r["change_pct"] < -0.018
                     and r["close_position"] < 0.45)
    stop_loss_pct = param(params, "stop_loss_pct")
    trail = param(params, "trend_hold_drawdown_pct") if intact else stop_loss_pct
    hard_stop = (drawdown >= max(trail + 0.04, 0.22)
                 or (position_return <= -stop_loss_pct and close < r["ma20"] * 0.985))
    profit_protect = (position_return >= 0.18
                      and drawdown >= param(params, "profit_protect_drawdown_pct")
                      and (not strong_hold or close < r["ma20"] * 0.955) and hist < hist_prev)
    stop_exit = drawdown >= trail and (
        (intact and close < r["ma20"] * 0.955 and hist < 0 and k < d)
        or (not intact and (close < r["ma20"] or (hist < 0 and k < d))))
    exit_now = held and (
        major_break or hard_stop or stop_exit or profit_protect
        or (not strong_hold and below_ma20 and drawdown >= (0.10 if intact else 0.045))
        or (not strong_hold and momentum_exit and drawdown >= (0.10 if intact else 0.035)))
    if (exit_now and known and holding_days < param(params, "min_holding_days") and intact
            and not hard_stop and not major_break):
        exit_now = False
    return exit_now, intact_detail


def evaluate(ticker, item, params, max_single_weight):
    latest = item.get("latest") or {}
    bars = item.get("bars") or []
    position = item.get("position") or {}
    quantity = to_number(position.get("quantity")) or 0.0
    position_weight = max(0.0, to_number(position.get("weight")) or 0.0)
    held = quantity > 0 or position_weight > 0
    idle = "hold" if held else "watch"
    close = to_number(latest.get("close"))
    if close is None:
        return make_signal(ticker, idle, "缺少最新收盘价，等待有效行情。", 30, "", [], 0.0, [])
    if str(latest.get("trade_status", "1")) != "1":
        return make_signal(ticker, idle, "停牌或交易状态异常，不产生买入信号。", 35, "", [], 0.0, [])
    if latest.get("is_st") is True:
        return make_signal(ticker, "sell" if held else "watch",
                           "ST 风险过滤：已有持仓优先退出，空仓不参与。", 82 if held else 40, "", [],
                           0.0, [])
    r = indicators(bars, params)
    if r is None:
        return make_signal(ticker, idle, "本地K线不足或字段不完整，等待指标形成。", 35, "", [], 0.0, [])

    trend, trend_detail = trend_score(r)
    start, start_detail = start_score(r)
    volume, volume_detail = volume_score(r, params)
    risk, risk_detail = risk_penalty(r, params)
    early_passed, early_detail, early = early_breakout(r, params)
    quality_passed, quality_detail = entry_quality(r, params, early_passed)
    follow_passed, follow_detail, follow = trend_follow(r, params)
    leader, leader_detail = leader_score(r)
    weak, weak_detail = weak_entry(r, leader, early_passed, follow_passed)

    selection_penalty = param(params, "weak_entry_penalty") if weak and not held else 0.0
    follow_through = (r["break_high20"] and trend >= 26 and start >= 24 and volume >= 19
                      and r["close_position"] >= 0.65
                      and r["volume_ratio"] >= param(params, "volume_start_ratio")
                      and not r["long_upper_shadow"])
    follow_through_detail = (
        "放量突破20日平台，趋势、启动、量能和收盘位置同步转强；短线偏离均线时按低仓买入观察。"
        if follow_through else "未形成放量突破后的续强结构。")
    tolerance = param(params, "breakout_risk_tolerance")
    risk_ok = (risk <= 14 or (follow_through and risk <= tolerance)
               or (follow_passed and risk <= tolerance and not r["long_upper_shadow"]))
    if not held and weak:
        risk_ok = False

    certainty = trend + start + volume + max(0.0, leader) * 0.75 - risk - selection_penalty
    if follow_passed:
        floor = (62 + follow * 1.45 + max(0.0, trend - 22) * 0.35 + max(0.0, leader) * 0.55
                 - risk * 0.25 - selection_penalty)
        certainty = max(certainty, floor)
    certainty = min(max(certainty, 0.0), 99.0)

    buy_score = param(params, "buy_score")
    factors = [
        factor("趋势结构", trend >= 18, trend, trend_detail),
        factor("信号启动", start >= 16, start, start_detail),
        factor("量价齐升", volume >= 16, volume, volume_detail),
        factor("突破捕捉", early_passed, early, early_detail),
        factor("突破续强", follow_through, 16.0 if follow_through else 0.0, follow_through_detail),
        factor("趋势续航", follow_passed, follow, follow_detail),
        factor("相对强度", leader >= param(params, "leader_score_min"), leader, leader_detail),
        factor("弱势过滤", not weak, 0.0 if weak else 10.0, weak_detail),
        factor("买入确定性", certainty >= buy_score or early_passed or follow_passed, certainty,
               "综合评分 {:.1f}，确认阈值 {:.1f}；突破捕捉 {:.1f}/8.0；趋势续航 {:.1f}/16.0；弱势扣分 {:.1f}".format(
                   certainty, buy_score, early, follow, selection_penalty)),
        factor("入场质量", quality_passed, 12.0 if quality_passed else 0.0, quality_detail),
        factor("风险约束", risk_ok, max(0.0, 20 - risk), risk_detail),
    ]

    exit_now, intact_detail = exit_decision(r, params, position, certainty, leader, held)
    if exit_now:
        return make_signal(
            ticker, "sell",
            "卖出风险：趋势破位、动能同步转弱或持仓回撤触发退出观察；{}。".format(intact_detail),
            max(70.0, 88 - certainty * 0.25), "risk_exit", factors, 0.0, [("entry_price", close)])

    base = min(to_number(max_single_weight) or 0.0, param(params, "base_target_weight"))
    stop_loss_pct = param(params, "stop_loss_pct")
    take_profit_pct = param(params, "take_profit_pct")
    entry_prices = [("entry_price", close), ("stop_loss", close * (1 - stop_loss_pct))]
    if take_profit_pct > 0:
        entry_prices.append(("take_profit", close * (1 + take_profit_pct)))

    branch = None
    if certainty >= buy_score and risk_ok and quality_passed:
        if follow_through and risk > 14:
            branch = ("breakout_follow_through", "breakout_watch_weight", certainty,
                      "突破延续：放量突破平台但短线偏离均线，给出低仓买入观察，需等待分时承接和回踩不破确认。")
        elif (certainty >= param(params, "strong_score")
              and r["volume_ratio"] >= param(params, "volume_confirm_ratio")):
            branch = ("volume_price_confirmed", "strong_target_weight", certainty,
                      "量价齐升确认：趋势、启动和量能同时达标，买入确定性较高。")
        else:
            branch = ("startup", "startup_target_weight", certainty,
                      "信号启动：已达到可观察买点，适合小仓验证并等待继续放量。")
    elif follow_passed and not weak and (quality_passed or follow >= 9.0) and risk <= tolerance:
        branch = ("trend_follow", "trend_follow_weight",
                  max(certainty, param(params, "trend_follow_score")),
                  "主升续航：均线趋势、动能和量能保持健康，不等待重新突破也给出趋势跟随买入观察。")
    elif (early_passed and quality_passed
          and (certainty >= param(params, "early_buy_score") or early >= 8.0) and risk <= tolerance):
        branch = ("early_breakout", "early_target_weight",
                  max(certainty, min(74.0, param(params, "early_buy_score") + early)),
                  "启动捕捉：回踩后重新站上关键均线，MACD/KDJ 与量能转强，先给买入观察避免错过启动。")
    if branch is not None:
        level, weight_key, confidence, reason = branch
        if held:
            return make_signal(ticker, "hold", reason, confidence, level, factors, 0.0, entry_prices)
        weight = min(base, base * param(params, weight_key))
        return make_signal(ticker, "buy", reason, confidence, level, factors, weight, entry_prices)

    watch_weight = position_weight if held else 0.0
    if certainty >= param(params, "starter_score") or (early_passed and not quality_passed):
        return make_signal(ticker, idle, "启动早期：部分关键条件接近触发，等待量价继续确认；" + quality_detail,
                           certainty, "early_watch", factors, watch_weight, [("entry_price", close)])
    return make_signal(ticker, idle, "继续观察：买入确定性不足，暂不触发交易信号。", max(30.0, certainty),
                       "watch", factors, watch_weight, [("entry_price", close)])


def on_bar(context, data):
    params = context.parameters
    signals = []
    for ticker in context.selected_tickers:
        item = data.get(ticker) or {}
        signals.append(evaluate(ticker, item, params, context.max_single_weight))
    return signals
