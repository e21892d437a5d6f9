// One merged material card of the G Ads list, as the server answers it.
export type GadsCardData = {
  gk?: string;
  id?: string | number;
  format?: string;
  lang?: string;
  headline?: string;
  advertiser?: string;
  domain?: string;
  domains?: string[];
  domain_count?: number;
  ad_count?: number;
  views?: number | string;
  max_views?: number | string;
  delta_last_text?: string;
  max_delta_last?: number;
  delta_first_text?: string;
  max_delta_first?: number;
  delta_invalid?: boolean;
  upload_text?: string;
  publish_text?: string;
  channel?: string;
  duration_text?: string;
  thumb?: string;
  video_id?: string;
  youtube?: string;
  landing?: string;
  ad_detail?: string;
  ar_id?: string;
  copy_desc?: string;
  copy_long?: string;
  media_state?: string;
  variation?: string;
  is_favorite?: boolean;
};

export type CountFacet = { v: string; c: number };
export type DomainFacet = { v: string; ads: number; cards: number };

export type GadsFacets = {
  ok?: boolean;
  totalCards?: number;
  totalAds?: number;
  recentCards?: number;
  recentBaseDay?: string;
  types?: CountFacet[];
  languages?: CountFacet[];
  channels?: CountFacet[];
  domains?: DomainFacet[];
};
