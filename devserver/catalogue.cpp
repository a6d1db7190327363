#include "devserver/catalogue.h"

using namespace Qt::StringLiterals;

namespace bl::dev {

namespace {

    MetricDef metric(QString id, QString label, QString shortLabel, QString unit, Aggregate aggregate, double base,
        QString methodology)
    {
        MetricDef m;
        m.id = std::move(id);
        m.label = std::move(label);
        m.shortLabel = std::move(shortLabel);
        m.unit = std::move(unit);
        m.aggregate = aggregate;
        m.base = base;
        m.methodology = std::move(methodology);
        return m;
    }

    MetricDef listMetric(QString id, QString label, QString shortLabel, QString methodology)
    {
        MetricDef m = metric(std::move(id), std::move(label), std::move(shortLabel), u"count"_s, Aggregate::sum, 6,
            std::move(methodology));
        m.isList = true;
        m.supportsSeries = false;
        m.supportsCompare = false;
        return m;
    }

    MetricDef withLink(MetricDef m, QString linkTemplate)
    {
        m.linkTemplate = std::move(linkTemplate);
        return m;
    }

    MetricDef withParam(MetricDef m, FieldDef param)
    {
        m.params.append(std::move(param));
        return m;
    }

    MetricDef withKeywords(MetricDef m, QStringList keywords)
    {
        m.keywords = std::move(keywords);
        return m;
    }

    FieldDef field(QString key, QString label, QString type, QString placeholder)
    {
        FieldDef f;
        f.key = std::move(key);
        f.label = std::move(label);
        f.type = std::move(type);
        f.placeholder = std::move(placeholder);
        return f;
    }

    AlertDef eventAlert(QString id, QString label, QString shortLabel, QString severity, QStringList titles)
    {
        AlertDef a;
        a.id = std::move(id);
        a.kind = u"event"_s;
        a.label = std::move(label);
        a.shortLabel = std::move(shortLabel);
        a.severity = std::move(severity);
        a.methodology = u"Sent when the service reports the event, within a minute or two."_s;
        a.titles = std::move(titles);
        return a;
    }

    AlertDef thresholdAlert(QString id, QString label, QString shortLabel, QString metricId, QStringList titles)
    {
        AlertDef a;
        a.id = std::move(id);
        a.kind = u"threshold"_s;
        a.label = std::move(label);
        a.shortLabel = std::move(shortLabel);
        a.severity = u"success"_s;
        a.methodology = u"Checked every hour; sent once when the figure crosses the value you set."_s;
        a.defaultEnabled = false;
        a.minIntervalSeconds = 86400;
        a.thresholdMetric = std::move(metricId);
        a.titles = std::move(titles);
        return a;
    }

    // An app's identity; its documentation page follows from its id.
    AppDef appDef(
        const QString& id, QString name, QString category, QString tagline, QString accent, std::optional<QString> site)
    {
        AppDef app;
        app.id = id;
        app.name = std::move(name);
        app.category = std::move(category);
        app.tagline = std::move(tagline);
        app.docsUrl = u"https://docs.brightledger.app/connectors/"_s + id;
        app.dashboardUrl = std::move(site);
        app.accentColor = std::move(accent);
        return app;
    }

    AppDef paymentsApp(QString id, QString name, QString tagline, QString accent, QString site)
    {
        AppDef app = appDef(id, name, u"payments"_s, std::move(tagline), std::move(accent), site);
        app.keywords = { u"payments"_s, u"billing"_s, u"revenue"_s };
        app.scopeSummary = { u"Read payments and refunds"_s, u"Read customers and subscriptions"_s };
        app.hasCurrency = true;
        app.metrics = {
            withKeywords(withLink(metric(u"revenue"_s, u"Gross revenue"_s, u"Revenue"_s, u"currency"_s, Aggregate::sum,
                                      184250, u"Sum of successful charges minus refunds, by charge date."_s),
                             site + u"/payments"_s),
                { u"sales"_s, u"income"_s }),
            metric(u"mrr"_s, u"Monthly recurring revenue"_s, u"MRR"_s, u"currency"_s, Aggregate::last, 1245000,
                u"Normalised monthly value of every active subscription at the end of each bucket."_s),
            metric(u"new_customers"_s, u"New customers"_s, u"Customers"_s, u"count"_s, Aggregate::sum, 14,
                u"Customers whose first successful payment falls in the bucket."_s),
            listMetric(u"recent_payments"_s, u"Recent payments"_s, u"Payments"_s,
                u"The latest charges with their amount and outcome."_s),
        };
        AlertDef payment = eventAlert(u"payment_succeeded"_s, u"New payment"_s, u"Payment"_s, u"success"_s,
            { u"New payment from {who}"_s, u"{who} paid invoice #{n}"_s });
        payment.carriesAmount = true;
        payment.body = u"Pro plan, monthly"_s;
        AlertDef failed = eventAlert(
            u"payment_failed"_s, u"Failed payment"_s, u"Failed"_s, u"warning"_s, { u"Payment failed for {who}"_s });
        failed.carriesAmount = true;
        failed.body = u"The card was declined."_s;
        AlertDef dispute = eventAlert(
            u"dispute_opened"_s, u"Dispute opened"_s, u"Dispute"_s, u"warning"_s, { u"{who} opened a dispute"_s });
        dispute.userConfigurable = false;
        dispute.carriesAmount = true;
        dispute.urlTemplate = site + u"/disputes/dp_{n}"_s;
        app.alerts = { payment, failed, dispute,
            thresholdAlert(u"revenue_goal"_s, u"Revenue goal reached"_s, u"Goal"_s, u"revenue"_s,
                { u"Revenue passed your goal"_s }) };
        return app;
    }

    AppDef analyticsApp(QString id, QString name, QString tagline, QString accent, QString site)
    {
        AppDef app = appDef(id, name, u"analytics"_s, std::move(tagline), std::move(accent), site);
        app.keywords = { u"analytics"_s, u"traffic"_s, u"web"_s };
        app.scopeSummary = { u"Read aggregated statistics"_s };
        app.metrics = {
            metric(u"visitors"_s, u"Unique visitors"_s, u"Visitors"_s, u"count"_s, Aggregate::sum, 1830,
                u"Distinct visitors per bucket, counted by the service's own rules."_s),
            metric(u"pageviews"_s, u"Pageviews"_s, u"Views"_s, u"count"_s, Aggregate::sum, 5240,
                u"Every page load recorded in the bucket."_s),
            metric(u"bounce_rate"_s, u"Bounce rate"_s, u"Bounce"_s, u"ratio"_s, Aggregate::average, 0.46,
                u"Share of visits with a single pageview."_s),
            metric(u"visit_duration"_s, u"Visit duration"_s, u"Duration"_s, u"duration"_s, Aggregate::average, 94,
                u"Median time between a visit's first and last event, in seconds."_s),
        };
        app.alerts = { thresholdAlert(u"traffic_spike"_s, u"Traffic spike"_s, u"Spike"_s, u"visitors"_s,
            { u"Traffic is up on your site"_s, u"{n} visitors in the last hour"_s }) };
        return app;
    }

    FieldDef siteParam()
    {
        FieldDef site = field(u"site"_s, u"Site"_s, u"text"_s, u"example.com"_s);
        site.help = u"The domain as it is registered with the service."_s;
        return site;
    }

    QList<AppDef> buildApps()
    {
        QList<AppDef> all;

        AppDef stripe = paymentsApp(u"stripe"_s, u"Stripe"_s, u"Payments, subscriptions and invoices."_s, u"#635BFF"_s,
            u"https://dashboard.stripe.com"_s);
        stripe.metrics.insert(3,
            metric(u"active_subscriptions"_s, u"Active subscriptions"_s, u"Subscriptions"_s, u"count"_s,
                Aggregate::last, 412, u"Subscriptions in the active or trialing state at the end of each bucket."_s));
        stripe.metrics.insert(4,
            metric(u"churn_rate"_s, u"Churn rate"_s, u"Churn"_s, u"ratio"_s, Aggregate::average, 0.031,
                u"Cancelled subscriptions divided by subscriptions active at the start of the bucket."_s));
        all.append(stripe);
        all.append(paymentsApp(u"dodopayments"_s, u"Dodo Payments"_s, u"Merchant of record for software sales."_s,
            u"#111111"_s, u"https://app.dodopayments.com"_s));
        all.append(paymentsApp(u"lemonsqueezy"_s, u"Lemon Squeezy"_s, u"Sell digital products and subscriptions."_s,
            u"#FFC233"_s, u"https://app.lemonsqueezy.com"_s));
        all.append(paymentsApp(u"polar"_s, u"Polar"_s, u"Monetise open source and digital products."_s, u"#090909"_s,
            u"https://polar.sh/dashboard"_s));
        all.append(paymentsApp(u"paddle"_s, u"Paddle"_s, u"Billing and tax for software companies."_s, u"#FDDD35"_s,
            u"https://vendors.paddle.com"_s));

        AppDef revenuecat = appDef(u"revenuecat"_s, u"RevenueCat"_s, u"payments"_s,
            u"In-app subscriptions across the stores."_s, u"#F2545B"_s, u"https://app.revenuecat.com"_s);
        revenuecat.keywords = { u"in-app"_s, u"subscriptions"_s, u"ios"_s, u"android"_s };
        revenuecat.scopeSummary = { u"Read subscription charts"_s };
        revenuecat.requiresSelection = true;
        revenuecat.selectionLabel = u"Project"_s;
        revenuecat.hasCurrency = true;
        revenuecat.metrics = {
            metric(u"mrr"_s, u"Monthly recurring revenue"_s, u"MRR"_s, u"currency"_s, Aggregate::last, 642000,
                u"Normalised monthly value of active paid subscriptions."_s),
            metric(u"active_subscriptions"_s, u"Active subscriptions"_s, u"Subscribers"_s, u"count"_s, Aggregate::last,
                980, u"Paid subscriptions active at the end of each bucket."_s),
            metric(u"trials"_s, u"New trials"_s, u"Trials"_s, u"count"_s, Aggregate::sum, 22,
                u"Trials started in the bucket."_s),
        };
        revenuecat.alerts = {
            eventAlert(u"new_subscriber"_s, u"New subscriber"_s, u"Subscriber"_s, u"success"_s,
                { u"{who} subscribed"_s, u"New yearly subscriber"_s }),
            eventAlert(u"subscription_cancelled"_s, u"Cancelled subscription"_s, u"Cancelled"_s, u"info"_s,
                { u"{who} cancelled their subscription"_s }),
        };
        all.append(revenuecat);

        AppDef shopify = appDef(u"shopify"_s, u"Shopify"_s, u"commerce"_s, u"Orders and sales of your store."_s,
            u"#7AB55C"_s, u"https://admin.shopify.com"_s);
        shopify.keywords = { u"store"_s, u"shop"_s, u"ecommerce"_s, u"orders"_s };
        shopify.scopeSummary = { u"Read orders"_s, u"Read products"_s };
        shopify.requiresSelection = true;
        shopify.selectionLabel = u"Store"_s;
        shopify.hasCurrency = true;
        shopify.metrics = {
            metric(u"orders"_s, u"Orders"_s, u"Orders"_s, u"count"_s, Aggregate::sum, 38,
                u"Orders placed in the bucket, cancelled ones excluded."_s),
            metric(u"sales"_s, u"Total sales"_s, u"Sales"_s, u"currency"_s, Aggregate::sum, 241300,
                u"Order totals after discounts and returns."_s),
            metric(u"average_order_value"_s, u"Average order value"_s, u"AOV"_s, u"currency"_s, Aggregate::average,
                6350, u"Total sales divided by orders."_s),
            listMetric(u"recent_orders"_s, u"Recent orders"_s, u"Orders"_s, u"The latest orders with their total."_s),
        };
        AlertDef order = eventAlert(u"new_order"_s, u"New order"_s, u"Order"_s, u"success"_s, { u"New order #{n}"_s });
        order.carriesAmount = true;
        order.urlTemplate = u"https://admin.shopify.com/orders/{n}"_s;
        shopify.alerts = { order,
            eventAlert(u"order_refunded"_s, u"Refunded order"_s, u"Refund"_s, u"warning"_s,
                { u"Order #{n} was refunded"_s }) };
        all.append(shopify);

        AppDef posthog = analyticsApp(
            u"posthog"_s, u"PostHog"_s, u"Product analytics and events."_s, u"#1D1D1D"_s, u"https://us.posthog.com"_s);
        posthog.metrics = {
            withLink(withParam(metric(u"events"_s, u"Events"_s, u"Events"_s, u"count"_s, Aggregate::sum, 12800,
                                   u"Occurrences of the chosen event in the bucket."_s),
                         [] {
                             FieldDef event = field(u"event"_s, u"Event"_s, u"text"_s, u"$pageview"_s);
                             event.defaultValue = u"$pageview"_s;
                             return event;
                         }()),
                u"https://us.posthog.com/events?event={event}"_s),
            metric(u"active_users"_s, u"Active users"_s, u"Users"_s, u"count"_s, Aggregate::sum, 640,
                u"Distinct people with at least one event in the bucket."_s),
        };
        all.append(posthog);

        AppDef plausible = analyticsApp(u"plausible"_s, u"Plausible"_s, u"Privacy-friendly web analytics."_s,
            u"#5850EC"_s, u"https://plausible.io"_s);
        for (MetricDef& m : plausible.metrics) {
            m.params = { siteParam() };
            m.linkTemplate = u"https://plausible.io/{site}"_s;
        }
        all.append(plausible);

        all.append(analyticsApp(
            u"mixpanel"_s, u"Mixpanel"_s, u"Event analytics for products."_s, u"#7856FF"_s, u"https://mixpanel.com"_s));
        all.append(analyticsApp(u"amplitude"_s, u"Amplitude"_s, u"Digital analytics platform."_s, u"#1E61F0"_s,
            u"https://app.amplitude.com"_s));

        AppDef ga = analyticsApp(u"google-analytics"_s, u"Google Analytics"_s, u"Traffic of your sites and apps."_s,
            u"#E8710A"_s, u"https://analytics.google.com"_s);
        ga.requiresSelection = true;
        ga.selectionLabel = u"Property"_s;
        all.append(ga);

        AppDef gsc = appDef(u"google-search-console"_s, u"Google Search Console"_s, u"analytics"_s,
            u"How your site does in search."_s, u"#4285F4"_s, u"https://search.google.com/search-console"_s);
        gsc.keywords = { u"seo"_s, u"search"_s };
        gsc.scopeSummary = { u"Read search performance"_s };
        gsc.requiresSelection = true;
        gsc.selectionLabel = u"Site"_s;
        gsc.metrics = {
            metric(u"clicks"_s, u"Clicks"_s, u"Clicks"_s, u"count"_s, Aggregate::sum, 310,
                u"Clicks from search results to the site."_s),
            metric(u"impressions"_s, u"Impressions"_s, u"Impr."_s, u"count"_s, Aggregate::sum, 9400,
                u"Times a result of the site was shown."_s),
            metric(u"ctr"_s, u"Click-through rate"_s, u"CTR"_s, u"ratio"_s, Aggregate::average, 0.033,
                u"Clicks divided by impressions."_s),
        };
        all.append(gsc);

        AppDef youtube = appDef(u"youtube"_s, u"YouTube"_s, u"marketing"_s, u"Views and subscribers of your channel."_s,
            u"#FF0000"_s, u"https://studio.youtube.com"_s);
        youtube.keywords = { u"video"_s, u"channel"_s };
        youtube.scopeSummary = { u"Read channel statistics"_s };
        youtube.requiresSelection = true;
        youtube.selectionLabel = u"Channel"_s;
        youtube.metrics = {
            metric(u"views"_s, u"Views"_s, u"Views"_s, u"count"_s, Aggregate::sum, 4200,
                u"Views of every video of the channel."_s),
            metric(u"subscribers"_s, u"Subscribers"_s, u"Subs"_s, u"count"_s, Aggregate::last, 15230,
                u"Channel subscribers at the end of each bucket."_s),
            metric(u"watch_time"_s, u"Watch time"_s, u"Watch time"_s, u"duration"_s, Aggregate::sum, 51000,
                u"Seconds watched across all videos."_s),
        };
        youtube.alerts = { eventAlert(u"subscriber_milestone"_s, u"Subscriber milestone"_s, u"Milestone"_s,
            u"success"_s, { u"{n} subscribers!"_s }) };
        all.append(youtube);

        AppDef github = appDef(u"github"_s, u"GitHub"_s, u"developer"_s, u"Stars, issues and workflow runs."_s,
            u"#F0F6FC"_s, u"https://github.com"_s);
        github.keywords = { u"code"_s, u"ci"_s, u"git"_s, u"repository"_s };
        github.scopeSummary = { u"Read repository metadata"_s, u"Read actions"_s };
        FieldDef repo = field(u"repo"_s, u"Repository"_s, u"text"_s, u"owner/name"_s);
        repo.pattern = u"^[A-Za-z0-9_.-]+/[A-Za-z0-9_.-]+$"_s;
        MetricDef runs = listMetric(
            u"workflow_runs"_s, u"Workflow runs"_s, u"Runs"_s, u"The latest workflow runs with their outcome."_s);
        runs.params = { repo };
        runs.linkTemplate = u"https://github.com/{repo}/actions"_s;
        MetricDef stars = metric(u"stars"_s, u"Stars"_s, u"Stars"_s, u"count"_s, Aggregate::last, 1240,
            u"Stargazers at the end of each bucket."_s);
        stars.params = { repo };
        stars.linkTemplate = u"https://github.com/{repo}/stargazers"_s;
        MetricDef issues = metric(u"open_issues"_s, u"Open issues"_s, u"Issues"_s, u"count"_s, Aggregate::last, 57,
            u"Issues open at the end of each bucket."_s);
        issues.params = { repo };
        issues.help = u"Pull requests are not counted."_s;
        github.metrics = { stars, issues, runs };
        AlertDef workflow = eventAlert(u"workflow_failed"_s, u"Failed workflow run"_s, u"Failed run"_s, u"warning"_s,
            { u"CI failed on main"_s, u"Release workflow failed"_s });
        workflow.urlTemplate = u"https://github.com/acme/app/actions/runs/{n}"_s;
        github.alerts = { workflow,
            eventAlert(u"new_star"_s, u"New star"_s, u"Star"_s, u"info"_s, { u"{who} starred your repository"_s }) };
        all.append(github);

        AppDef linear = appDef(u"linear"_s, u"Linear"_s, u"developer"_s, u"Issues and cycles of your team."_s,
            u"#5E6AD2"_s, u"https://linear.app"_s);
        linear.keywords = { u"issues"_s, u"project"_s };
        linear.scopeSummary = { u"Read issues"_s };
        FieldDef team = field(u"team"_s, u"Team"_s, u"select"_s, u"Choose a team"_s);
        team.required = false;
        team.options = { { u"eng"_s, u"Engineering"_s }, { u"design"_s, u"Design"_s } };
        linear.metrics = {
            withParam(metric(u"issues_completed"_s, u"Issues completed"_s, u"Completed"_s, u"count"_s, Aggregate::sum,
                          9, u"Issues moved to a completed state in the bucket."_s),
                team),
            metric(u"cycle_time"_s, u"Cycle time"_s, u"Cycle"_s, u"duration"_s, Aggregate::average, 172800,
                u"Median seconds from started to completed."_s),
        };
        all.append(linear);

        AppDef openai = appDef(u"openai"_s, u"OpenAI"_s, u"ai"_s, u"API spend and usage."_s, u"#000000"_s,
            u"https://platform.openai.com/usage"_s);
        openai.keywords = { u"ai"_s, u"llm"_s, u"tokens"_s, u"usage"_s };
        openai.authMode = u"api_key"_s;
        FieldDef adminKey = field(u"apiKey"_s, u"Admin key"_s, u"secret"_s, u"sk-admin-…"_s);
        adminKey.help = u"An admin key with read access to usage."_s;
        openai.fields = { adminKey };
        openai.hasCurrency = true;
        openai.metrics = {
            metric(u"spend"_s, u"API spend"_s, u"Spend"_s, u"currency"_s, Aggregate::sum, 2450,
                u"Costs reported by the usage API, by day of use."_s),
            metric(u"tokens"_s, u"Tokens"_s, u"Tokens"_s, u"count"_s, Aggregate::sum, 1260000,
                u"Input and output tokens of every model."_s),
            metric(u"requests"_s, u"Requests"_s, u"Requests"_s, u"count"_s, Aggregate::sum, 3100,
                u"API requests of every model."_s),
        };
        openai.alerts = { thresholdAlert(
            u"spend_threshold"_s, u"Spend threshold"_s, u"Spend"_s, u"spend"_s, { u"API spend passed your limit"_s }) };
        openai.alerts.first().severity = u"warning"_s;
        all.append(openai);

        AppDef claude = openai;
        claude.id = u"anthropic"_s;
        claude.name = u"Claude"_s;
        claude.tagline = u"Claude API spend and usage."_s;
        claude.docsUrl = u"https://docs.brightledger.app/connectors/anthropic"_s;
        claude.dashboardUrl = u"https://console.anthropic.com/usage"_s;
        claude.accentColor = u"#D97757"_s;
        claude.fields.first().placeholder = u"sk-ant-admin…"_s;
        all.append(claude);

        AppDef selfhost = analyticsApp(u"plausible-selfhost"_s, u"Plausible (self-hosted)"_s,
            u"Your own Plausible server."_s, u"#5850EC"_s, u"https://plausible.example.com"_s);
        selfhost.dashboardUrl.reset();
        selfhost.authMode = u"api_key"_s;
        selfhost.scopeSummary.clear();
        selfhost.alerts.clear();
        FieldDef server = field(u"baseUrl"_s, u"Server address"_s, u"url"_s, u"https://plausible.example.com"_s);
        server.pattern = u"^https://"_s;
        selfhost.fields = { server, field(u"apiKey"_s, u"API key"_s, u"secret"_s, u"Stats API key"_s) };
        for (MetricDef& m : selfhost.metrics)
            m.params = { siteParam() };
        selfhost.minAppVersion = u"0.2.0"_s;
        all.append(selfhost);

        for (const auto& [id, name, accent] : { std::tuple { u"google-ads"_s, u"Google Ads"_s, u"#4285F4"_s },
                 std::tuple { u"meta-ads"_s, u"Meta Ads"_s, u"#0866FF"_s } }) {
            AppDef ads = appDef(id, name, u"marketing"_s, u"Ad spend and conversions."_s, accent, std::nullopt);
            ads.keywords = { u"ads"_s, u"advertising"_s, u"campaigns"_s };
            ads.scopeSummary = { u"Read campaign reports"_s };
            ads.hasCurrency = true;
            ads.metrics = {
                metric(u"spend"_s, u"Ad spend"_s, u"Spend"_s, u"currency"_s, Aggregate::sum, 8800,
                    u"Cost of every campaign."_s),
                metric(u"conversions"_s, u"Conversions"_s, u"Conv."_s, u"count"_s, Aggregate::sum, 17,
                    u"Conversions attributed to campaigns."_s),
            };
            ads.status = u"coming_soon"_s;
            all.append(ads);
        }
        return all;
    }

} // namespace

const QList<CategoryDef>& categories()
{
    static const QList<CategoryDef> list = {
        { u"payments"_s, u"Payments"_s },
        { u"commerce"_s, u"Commerce"_s },
        { u"analytics"_s, u"Analytics"_s },
        { u"marketing"_s, u"Marketing"_s },
        { u"developer"_s, u"Developer"_s },
        { u"ai"_s, u"AI"_s },
    };
    return list;
}

const QList<AppDef>& apps()
{
    static const QList<AppDef> list = buildApps();
    return list;
}

const AppDef* findApp(QStringView id)
{
    for (const AppDef& app : apps()) {
        if (app.id == id)
            return &app;
    }
    return nullptr;
}

const MetricDef* findMetric(const AppDef& app, QStringView id)
{
    for (const MetricDef& m : app.metrics) {
        if (m.id == id)
            return &m;
    }
    return nullptr;
}

const AlertDef* findAlert(const AppDef& app, QStringView id)
{
    for (const AlertDef& a : app.alerts) {
        if (a.id == id)
            return &a;
    }
    return nullptr;
}

} // namespace bl::dev
